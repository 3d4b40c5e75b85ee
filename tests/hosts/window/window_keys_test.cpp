#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "hosts/window/window_keys.h"
#include "tests/hosts/window/sdl_key_events.h"

namespace corvantis {
namespace {

using namespace testing_keys;

std::string Ext(unsigned char scan) { return ExtendedKey(scan); }
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }


struct KeyCase {
  const char* name;
  std::vector<Event> events;
  std::vector<std::string> keys;
};

class KeyReaderTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyReaderTest, Keys) { EXPECT_EQ(ReadEvents(GetParam().events), GetParam().keys); }

std::string CaseName(const testing::TestParamInfo<KeyCase>& info) { return info.param.name; }

// Characters come from the text the layout typed, Shift and Caps Lock
// included; presses that give a key of their own never type text as well.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyReaderTest,
    testing::Values(
        KeyCase{"Letter", {Press(SDLK_q), Text("q")}, {"q"}},
        KeyCase{"ShiftedLetter", {Press(SDLK_q, KMOD_LSHIFT), Text("Q")}, {"Q"}},
        KeyCase{"CapsLockLetter", {Press(SDLK_f, KMOD_CAPS), Text("F")}, {"F"}},
        KeyCase{"LayoutsOwnLetter", {Press(SDLK_a, KMOD_NONE, SDL_SCANCODE_Q), Text("a")}, {"a"}},
        KeyCase{"Digit", {Press(SDLK_7), Text("7")}, {"7"}},
        KeyCase{"TextWithoutAPress", {Text("s")}, {"s"}},
        KeyCase{"SeveralCharactersAtOnce", {Text("fsq")}, {"f", "s", "q"}},
        KeyCase{"Enter", {Press(SDLK_RETURN)}, {"\r"}},
        KeyCase{"KeypadEnter", {Press(SDLK_KP_ENTER)}, {"\r"}},
        KeyCase{"CtrlEnter", {Press(SDLK_RETURN, KMOD_LCTRL)}, {"\n"}},
        KeyCase{"Escape", {Press(SDLK_ESCAPE)}, {Char(27)}},
        KeyCase{"Backspace", {Press(SDLK_BACKSPACE)}, {"\b"}},
        KeyCase{"CtrlBackspace", {Press(SDLK_BACKSPACE, KMOD_RCTRL)}, {Char(127)}},
        KeyCase{"Tab", {Press(SDLK_TAB)}, {"\t"}},
        KeyCase{"ShiftTab", {Press(SDLK_TAB, KMOD_LSHIFT)}, {Ext(0x0F)}},
        KeyCase{"ModifierAlone", {Press(SDLK_LSHIFT, KMOD_LSHIFT)}, {}},
        KeyCase{"KeypadDigitWithNumLock", {Press(SDLK_KP_8, KMOD_NUM), Text("8")}, {"8"}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    ControlCharacters, KeyReaderTest,
    testing::Values(
        KeyCase{"CtrlC", {Press(SDLK_c, KMOD_LCTRL)}, {Char(3)}},
        KeyCase{"CtrlQ", {Press(SDLK_q, KMOD_RCTRL)}, {Char(17)}},
        KeyCase{"CtrlShiftS", {Press(SDLK_s, KMOD_LCTRL | KMOD_LSHIFT)}, {Char(19)}},
        KeyCase{"CtrlQTextDropped", {Press(SDLK_q, KMOD_LCTRL), Text("q")}, {Char(17)}},
        KeyCase{"CtrlOnNonLatinLayout",
                {Press(0x0439, KMOD_LCTRL, SDL_SCANCODE_Q), Text("\xD0\xB9")},
                {Char(17)}},
        KeyCase{"CtrlBracket", {Press(SDLK_LEFTBRACKET, KMOD_LCTRL)}, {Char(27)}},
        KeyCase{"CtrlDigitGivesNothing", {Press(SDLK_1, KMOD_LCTRL), Text("1")}, {}},
        KeyCase{"CtrlBreak", {Press(SDLK_PAUSE, KMOD_LCTRL)}, {BreakKey()}},
        KeyCase{"PauseAlone", {Press(SDLK_PAUSE)}, {}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    AltKeys, KeyReaderTest,
    testing::Values(
        KeyCase{"AltQ", {Press(SDLK_q, KMOD_LALT), Text("q")}, {Ext(0x10)}},
        KeyCase{"AltF", {Press(SDLK_f, KMOD_LALT), Text("f")}, {Ext(0x21)}},
        KeyCase{"AltS", {Press(SDLK_s, KMOD_LALT)}, {Ext(0x1F)}},
        KeyCase{"AltA", {Press(SDLK_a, KMOD_LALT)}, {Ext(0x1E)}},
        KeyCase{"AltM", {Press(SDLK_m, KMOD_LALT)}, {Ext(0x32)}},
        KeyCase{"AltZ", {Press(SDLK_z, KMOD_LALT)}, {Ext(0x2C)}},
        KeyCase{"AltShiftQ", {Press(SDLK_q, KMOD_LALT | KMOD_LSHIFT), Text("Q")}, {Ext(0x10)}},
        KeyCase{"AltOnNonLatinLayout",
                {Press(0x0439, KMOD_LALT, SDL_SCANCODE_Q), Text("\xD0\xB9")},
                {Ext(0x10)}},
        KeyCase{"AltDigit", {Press(SDLK_1, KMOD_LALT), Text("1")}, {Ext(0x78)}},
        KeyCase{"AltZero", {Press(SDLK_0, KMOD_LALT), Text("0")}, {Ext(0x81)}},
        KeyCase{"LeftAltShiftDigitTypesNothingElse",
                {Press(SDLK_1, KMOD_LALT | KMOD_LSHIFT), Text("!")},
                {Ext(0x78)}},
        KeyCase{"AltPunctuation", {Press(SDLK_COMMA, KMOD_LALT), Text(",")}, {Ext(0x33)}},
        KeyCase{"AltEnterIsTheHosts", {Press(SDLK_RETURN, KMOD_LALT)}, {}},
        KeyCase{"AltEscape", {Press(SDLK_ESCAPE, KMOD_LALT)}, {Ext(0x01)}},
        KeyCase{"AltBackspace", {Press(SDLK_BACKSPACE, KMOD_LALT)}, {Ext(0x0E)}},
        // Right Alt is Alt on some layouts and AltGr on others.
        KeyCase{"RightAltQ", {Press(SDLK_q, KMOD_RALT), Text("q")}, {Ext(0x10)}},
        KeyCase{"AltGrCharacter", {Press(SDLK_q, KMOD_RALT), Text("@")}, {"@"}},
        KeyCase{"AltGrOnANonLetter", {Press(0xDF, KMOD_RALT), Text("\\")}, {"\\"}},
        KeyCase{"AltGrCharacterWithNoCode", {Press(SDLK_e, KMOD_RALT), Text("\xE2\x82\xAC")}, {}},
        KeyCase{"AltGrLetterOfItsOwn", {Press(SDLK_s, KMOD_RALT), Text("\xC3\x9F")}, {Char(0xE1)}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    FunctionKeys, KeyReaderTest,
    testing::Values(KeyCase{"F1", {Press(SDLK_F1)}, {Ext(0x3B)}},
                    KeyCase{"F2", {Press(SDLK_F2)}, {Ext(0x3C)}},
                    KeyCase{"F10", {Press(SDLK_F10)}, {Ext(0x44)}},
                    KeyCase{"F11", {Press(SDLK_F11)}, {Ext(0x85)}},
                    KeyCase{"F12", {Press(SDLK_F12)}, {Ext(0x86)}},
                    KeyCase{"ShiftF1", {Press(SDLK_F1, KMOD_LSHIFT)}, {Ext(0x54)}},
                    KeyCase{"ShiftF10", {Press(SDLK_F10, KMOD_RSHIFT)}, {Ext(0x5D)}},
                    KeyCase{"CtrlF1", {Press(SDLK_F1, KMOD_LCTRL)}, {Ext(0x5E)}},
                    KeyCase{"AltF1", {Press(SDLK_F1, KMOD_LALT)}, {Ext(0x68)}},
                    KeyCase{"AltF10", {Press(SDLK_F10, KMOD_LALT)}, {Ext(0x71)}},
                    KeyCase{"ShiftF11", {Press(SDLK_F11, KMOD_LSHIFT)}, {Ext(0x87)}},
                    KeyCase{"ShiftF12", {Press(SDLK_F12, KMOD_LSHIFT)}, {Ext(0x88)}},
                    KeyCase{"CtrlF11", {Press(SDLK_F11, KMOD_LCTRL)}, {Ext(0x89)}},
                    KeyCase{"CtrlF12", {Press(SDLK_F12, KMOD_LCTRL)}, {Ext(0x8A)}},
                    KeyCase{"AltF11", {Press(SDLK_F11, KMOD_LALT)}, {Ext(0x8B)}},
                    KeyCase{"AltF12", {Press(SDLK_F12, KMOD_LALT)}, {Ext(0x8C)}},
                    KeyCase{"AltBeatsShift",
                            {Press(SDLK_F2, KMOD_LALT | KMOD_LSHIFT)},
                            {Ext(0x69)}},
                    KeyCase{"CtrlBeatsShift",
                            {Press(SDLK_F2, KMOD_LCTRL | KMOD_LSHIFT)},
                            {Ext(0x5F)}}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    EditingKeys, KeyReaderTest,
    testing::Values(KeyCase{"Up", {Press(SDLK_UP)}, {Ext(0x48)}},
                    KeyCase{"Down", {Press(SDLK_DOWN)}, {Ext(0x50)}},
                    KeyCase{"Left", {Press(SDLK_LEFT)}, {Ext(0x4B)}},
                    KeyCase{"Right", {Press(SDLK_RIGHT)}, {Ext(0x4D)}},
                    KeyCase{"Home", {Press(SDLK_HOME)}, {Ext(0x47)}},
                    KeyCase{"End", {Press(SDLK_END)}, {Ext(0x4F)}},
                    KeyCase{"PageUp", {Press(SDLK_PAGEUP)}, {Ext(0x49)}},
                    KeyCase{"PageDown", {Press(SDLK_PAGEDOWN)}, {Ext(0x51)}},
                    KeyCase{"Insert", {Press(SDLK_INSERT)}, {Ext(0x52)}},
                    KeyCase{"Delete", {Press(SDLK_DELETE)}, {Ext(0x53)}},
                    KeyCase{"CtrlLeft", {Press(SDLK_LEFT, KMOD_LCTRL)}, {Ext(0x73)}},
                    KeyCase{"CtrlPageUp", {Press(SDLK_PAGEUP, KMOD_LCTRL)}, {Ext(0x84)}},
                    KeyCase{"AltUp", {Press(SDLK_UP, KMOD_LALT)}, {Ext(0x98)}},
                    KeyCase{"KeypadUpWithoutNumLock", {Press(SDLK_KP_8)}, {Ext(0x48)}},
                    KeyCase{"KeypadDeleteWithoutNumLock", {Press(SDLK_KP_PERIOD)}, {Ext(0x53)}}),
    CaseName);

// Text that arrives in its own time, and presses in a row.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyReaderTest,
    testing::Values(
        KeyCase{"OwnTextArrivingLateIsStillDropped",
                {Press(SDLK_q, KMOD_LALT), End(), Text("q")},
                {Ext(0x10)}},
        KeyCase{"TextOfTheNextPressComesThrough",
                {Press(SDLK_q, KMOD_LALT), Text("q"), Press(SDLK_q), Text("q")},
                {Ext(0x10), "q"}},
        KeyCase{"HeldKeyGoesBeforeTheNextPress",
                {Press(SDLK_F2), Press(SDLK_s), Text("s")},
                {Ext(0x3C), "s"}},
        KeyCase{"RepeatedAltQ",
                {Press(SDLK_q, KMOD_LALT), Text("q"), Press(SDLK_q, KMOD_LALT), Text("q")},
                {Ext(0x10), Ext(0x10)}},
        KeyCase{"ModifierPressInBetween",
                {Press(SDLK_LALT, KMOD_LALT), Press(SDLK_q, KMOD_LALT), Text("q"),
                 Press(SDLK_LCTRL, KMOD_LCTRL), Press(SDLK_c, KMOD_LCTRL)},
                {Ext(0x10), Char(3)}}),
    CaseName);

// Typed text in code page 437.
INSTANTIATE_TEST_SUITE_P(
    CodePage437, KeyReaderTest,
    testing::Values(
        KeyCase{"Ascii", {Text(" ~Az09")}, {" ", "~", "A", "z", "0", "9"}},
        KeyCase{"Accented",
                {Text("\xC3\x87\xC3\xBC\xC3\xA9\xC3\xBF")},
                {Char(0x80), Char(0x81), Char(0x82), Char(0x98)}},
        KeyCase{"Currency", {Text("\xC2\xA2\xC2\xA3\xC2\xA5\xE2\x82\xA7")},
                {Char(0x9B), Char(0x9C), Char(0x9D), Char(0x9E)}},
        KeyCase{"BoxDrawing", {Text("\xE2\x96\x91\xE2\x94\x80\xE2\x96\x88")},
                {Char(0xB0), Char(0xC4), Char(0xDB)}},
        KeyCase{"Greek", {Text("\xCE\xB1\xCE\xB2\xCE\xBC\xCE\xA9")},
                {Char(0xE0), Char(0xE1), Char(0xE6), Char(0xEA)}},
        KeyCase{"LastCodes", {Text("\xE2\x96\xA0\xC2\xA0")}, {Char(0xFE), Char(0xFF)}},
        KeyCase{"NoCodeIsDropped", {Text("a\xE2\x82\xAC" "b\xE6\x97\xA5\xF0\x9F\x99\x82")},
                {"a", "b"}},
        KeyCase{"ControlAndDeleteAreDropped", {Text("\x01\x1B\x7F")}, {}},
        KeyCase{"BrokenUtf8IsDropped", {Text("\xC3" "a\xE9" "b\xE2\x82")}, {"a", "b"}},
        // f, q and s in two, three and four bytes: no letter comes of them.
        KeyCase{"OverlongUtf8IsDropped", {Text("\xC1\xA6\xE0\x81\xB1\xF0\x80\x81\xB3")}, {}}),
    CaseName);

}  // namespace
}  // namespace corvantis
