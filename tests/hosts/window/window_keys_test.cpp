// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/window_keys.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "tests/hosts/window/sdl_key_events.h"

namespace corvantis {
namespace {

using namespace testing_keys;

// Which of the PC keyboard's keys SDL's events are is the window's to
// decide, and what is checked here; the code each PC key gives is the PC
// keyboard's, checked in tests/platform/pc_keyboard_test.cpp.
std::string Function(int number, KeyModifier modifier = KeyModifier::kNone) {
  return FunctionKeyCode(number, modifier);
}
std::string Editing(EditingKey key, KeyModifier modifier = KeyModifier::kNone) {
  return EditingKeyCode(key, modifier);
}
std::string Control(ControlKey key, KeyModifier modifier = KeyModifier::kNone) {
  return ControlKeyCode(key, modifier);
}
std::string Cp437(char32_t character) {
  return std::string(1, static_cast<char>(Cp437FromUnicode(character)));
}

// The keys a code puts into the buffer: none for a key the PC has no code
// for.
std::vector<std::string> KeysOf(const std::string& code) {
  if (code.empty()) return {};
  return {code};
}

struct KeyCase {
  std::string name;
  std::vector<Event> events;
  std::vector<std::string> keys;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class KeyReaderTest : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyReaderTest, Keys) { EXPECT_EQ(ReadEvents(GetParam().events), GetParam().keys); }

std::string CaseName(const testing::TestParamInfo<KeyCase>& info) { return info.param.name; }

// SDL's modifier states and the PC modifier each counts as: either Shift,
// Ctrl or Alt key, the strongest of several, and the locks and the logo key
// as none.
struct Modifiers {
  const char* name;
  Uint16 mod;
  KeyModifier pc;
};
constexpr std::array<Modifiers, 13> kModifiers = {{
    {"", KMOD_NONE, KeyModifier::kNone},
    {"LeftShift", KMOD_LSHIFT, KeyModifier::kShift},
    {"RightShift", KMOD_RSHIFT, KeyModifier::kShift},
    {"LeftCtrl", KMOD_LCTRL, KeyModifier::kCtrl},
    {"RightCtrl", KMOD_RCTRL, KeyModifier::kCtrl},
    {"LeftAlt", KMOD_LALT, KeyModifier::kAlt},
    {"RightAlt", KMOD_RALT, KeyModifier::kAlt},
    {"CtrlShift", KMOD_LCTRL | KMOD_LSHIFT, KeyModifier::kCtrl},
    {"AltShift", KMOD_LALT | KMOD_RSHIFT, KeyModifier::kAlt},
    {"CtrlAlt", KMOD_RCTRL | KMOD_LALT, KeyModifier::kAlt},
    {"NumLock", KMOD_NUM, KeyModifier::kNone},
    {"CapsLock", KMOD_CAPS, KeyModifier::kNone},
    {"Logo", KMOD_LGUI, KeyModifier::kNone},
}};

// ---- Keys without a character: each key with each modifier -------------------

std::vector<KeyCase> FunctionKeyCases() {
  constexpr std::array<SDL_Keycode, 12> kFunctionKeys = {SDLK_F1, SDLK_F2,  SDLK_F3,  SDLK_F4,
                                                         SDLK_F5, SDLK_F6,  SDLK_F7,  SDLK_F8,
                                                         SDLK_F9, SDLK_F10, SDLK_F11, SDLK_F12};
  std::vector<KeyCase> cases;
  for (int number = 1; number <= 12; ++number) {
    for (const Modifiers& m : kModifiers) {
      cases.push_back({m.name + std::string("F") + std::to_string(number),
                       {Press(kFunctionKeys[static_cast<std::size_t>(number - 1)], m.mod)},
                       {Function(number, m.pc)}});
    }
  }
  // The PC has twelve.
  cases.push_back({"F13GivesNothing", {Press(SDLK_F13)}, {}});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(FunctionKeys, KeyReaderTest, testing::ValuesIn(FunctionKeyCases()),
                         CaseName);

// The grey editing keys, and the keypad's with Num Lock off; with Num Lock
// on, the keypad types its digit or point as text.
std::vector<KeyCase> EditingKeyCases() {
  struct Navigation {
    const char* name;
    SDL_Keycode sym;
    SDL_Keycode keypadSym;
    const char* keypadText;
    EditingKey key;
  };
  constexpr std::array<Navigation, 10> kKeys = {{
      {"Up", SDLK_UP, SDLK_KP_8, "8", EditingKey::kUp},
      {"Down", SDLK_DOWN, SDLK_KP_2, "2", EditingKey::kDown},
      {"Left", SDLK_LEFT, SDLK_KP_4, "4", EditingKey::kLeft},
      {"Right", SDLK_RIGHT, SDLK_KP_6, "6", EditingKey::kRight},
      {"Home", SDLK_HOME, SDLK_KP_7, "7", EditingKey::kHome},
      {"End", SDLK_END, SDLK_KP_1, "1", EditingKey::kEnd},
      {"PageUp", SDLK_PAGEUP, SDLK_KP_9, "9", EditingKey::kPageUp},
      {"PageDown", SDLK_PAGEDOWN, SDLK_KP_3, "3", EditingKey::kPageDown},
      {"Insert", SDLK_INSERT, SDLK_KP_0, "0", EditingKey::kInsert},
      {"Delete", SDLK_DELETE, SDLK_KP_PERIOD, ".", EditingKey::kDelete},
  }};
  std::vector<KeyCase> cases;
  for (const Navigation& key : kKeys) {
    for (const Modifiers& m : kModifiers) {
      cases.push_back(
          {m.name + std::string(key.name), {Press(key.sym, m.mod)}, {Editing(key.key, m.pc)}});
      const std::string keypad = m.name + std::string("Keypad") + key.name;
      if ((m.mod & KMOD_NUM) != 0) {
        cases.push_back(
            {keypad, {Press(key.keypadSym, m.mod), Text(key.keypadText)}, {key.keypadText}});
      } else {
        cases.push_back({keypad, {Press(key.keypadSym, m.mod)}, {Editing(key.key, m.pc)}});
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(EditingKeys, KeyReaderTest, testing::ValuesIn(EditingKeyCases()),
                         CaseName);

// Enter (either), Esc, Backspace and Tab, whose codes change with the
// modifiers; Alt+Enter is the host's own. Pause gives Ctrl+Break with Ctrl
// alone, else nothing.
std::vector<KeyCase> ControlKeyCases() {
  struct Key {
    const char* name;
    SDL_Keycode sym;
    ControlKey key;
  };
  constexpr std::array<Key, 5> kKeys = {{
      {"Enter", SDLK_RETURN, ControlKey::kEnter},
      {"KeypadEnter", SDLK_KP_ENTER, ControlKey::kEnter},
      {"Escape", SDLK_ESCAPE, ControlKey::kEscape},
      {"Backspace", SDLK_BACKSPACE, ControlKey::kBackspace},
      {"Tab", SDLK_TAB, ControlKey::kTab},
  }};
  std::vector<KeyCase> cases;
  for (const Modifiers& m : kModifiers) {
    for (const Key& key : kKeys) {
      const bool hostsOwn = key.key == ControlKey::kEnter && m.pc == KeyModifier::kAlt;
      cases.push_back({m.name + std::string(key.name),
                       {Press(key.sym, m.mod)},
                       hostsOwn ? std::vector<std::string>{} : KeysOf(Control(key.key, m.pc))});
    }
    cases.push_back({m.name + std::string("Pause"),
                     {Press(SDLK_PAUSE, m.mod)},
                     m.pc == KeyModifier::kCtrl ? KeysOf(BreakKey()) : std::vector<std::string>{}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(ControlKeys, KeyReaderTest, testing::ValuesIn(ControlKeyCases()),
                         CaseName);

// ---- Alt and Ctrl with a character key ----------------------------------------

// Each letter with Alt or Ctrl, by the layout's keycode, and by its place on
// the keyboard where the layout has no Latin letters; the text that comes
// with the press is its own and dropped.
std::vector<KeyCase> LetterChordCases() {
  std::vector<KeyCase> cases;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const auto sym = static_cast<SDL_Keycode>(letter);
    const auto place = static_cast<SDL_Scancode>(SDL_SCANCODE_A + (letter - 'a'));
    const std::string lower(1, letter);
    const std::string upper(1, static_cast<char>(letter - 'a' + 'A'));
    for (const Modifiers& m : kModifiers) {
      if (m.pc != KeyModifier::kAlt && m.pc != KeyModifier::kCtrl) continue;
      const std::string code =
          m.pc == KeyModifier::kAlt ? AltCharacterKeyCode(letter) : CtrlCharacterKeyCode(letter);
      const bool shift = (m.mod & KMOD_SHIFT) != 0;
      cases.push_back({m.name + lower, {Press(sym, m.mod), Text(shift ? upper : lower)}, {code}});
      // A Cyrillic keycode on the letter's key.
      cases.push_back(
          {m.name + std::string("NonLatin_") + lower, {Press(0x0439, m.mod, place)}, {code}});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(LetterChords, KeyReaderTest, testing::ValuesIn(LetterChordCases()),
                         CaseName);

// The other character keys of the main block with Alt or Ctrl, by the
// character their keycode is; where the PC has no code, the press gives
// nothing and its text is dropped all the same.
std::vector<KeyCase> CharacterChordCases() {
  struct Key {
    const char* name;
    char character;
  };
  constexpr std::array<Key, 22> kKeys = {{
      {"Digit0", '0'},      {"Digit1", '1'},       {"Digit2", '2'},    {"Digit3", '3'},
      {"Digit4", '4'},      {"Digit5", '5'},       {"Digit6", '6'},    {"Digit7", '7'},
      {"Digit8", '8'},      {"Digit9", '9'},       {"Minus", '-'},     {"Equals", '='},
      {"LeftBracket", '['}, {"RightBracket", ']'}, {"Semicolon", ';'}, {"Quote", '\''},
      {"BackQuote", '`'},   {"Backslash", '\\'},   {"Comma", ','},     {"Period", '.'},
      {"Slash", '/'},       {"Space", ' '},
  }};
  std::vector<KeyCase> cases;
  for (const Key& key : kKeys) {
    for (const Modifiers& m : kModifiers) {
      if ((m.pc != KeyModifier::kAlt && m.pc != KeyModifier::kCtrl) || (m.mod & KMOD_SHIFT) != 0) {
        continue;
      }
      const std::string code = m.pc == KeyModifier::kAlt ? AltCharacterKeyCode(key.character)
                                                         : CtrlCharacterKeyCode(key.character);
      cases.push_back({m.name + std::string(key.name),
                       {Press(static_cast<SDL_Keycode>(key.character), m.mod),
                        Text(std::string(1, key.character))},
                       KeysOf(code)});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(CharacterChords, KeyReaderTest, testing::ValuesIn(CharacterChordCases()),
                         CaseName);

INSTANTIATE_TEST_SUITE_P(
    Chords, KeyReaderTest,
    testing::Values(
        KeyCase{"CtrlOnNonLatinLayoutWithItsText",
                {Press(0x0439, KMOD_LCTRL, SDL_SCANCODE_Q), Text("\xD0\xB9")},
                {CtrlCharacterKeyCode('q')}},
        KeyCase{"AltOnNonLatinLayoutWithItsText",
                {Press(0x0439, KMOD_LALT, SDL_SCANCODE_Q), Text("\xD0\xB9")},
                {AltCharacterKeyCode('q')}},
        KeyCase{"LeftAltShiftDigitTypesNothingElse",
                {Press(SDLK_1, KMOD_LALT | KMOD_LSHIFT), Text("!")},
                {AltCharacterKeyCode('1')}},
        KeyCase{"AltWithAKeyThePcHasNoCodeFor", {Press(0xE9, KMOD_LALT), Text("\xC3\xA9")}, {}},
        // Right Alt is Alt on some layouts and AltGr on others: text other
        // than the key's own is AltGr's character.
        KeyCase{"AltGrCharacter", {Press(SDLK_q, KMOD_RALT), Text("@")}, {"@"}},
        KeyCase{"AltGrOnANonLetter", {Press(0xDF, KMOD_RALT), Text("\\")}, {"\\"}},
        KeyCase{"AltGrCharacterWithNoCode", {Press(SDLK_e, KMOD_RALT), Text("\xE2\x82\xAC")}, {}},
        KeyCase{"AltGrLetterOfItsOwn",
                {Press(SDLK_s, KMOD_RALT), Text("\xC3\x9F")},
                {Cp437(U'\u00DF')}},
        KeyCase{"RightAltWithLeftAltIsNoAltGr",
                {Press(SDLK_q, KMOD_RALT | KMOD_LALT), Text("@")},
                {AltCharacterKeyCode('q')}},
        KeyCase{"RightAltWithCtrlIsNoAltGr",
                {Press(SDLK_q, KMOD_RALT | KMOD_LCTRL), Text("@")},
                {AltCharacterKeyCode('q')}}),
    CaseName);

// ---- Characters ------------------------------------------------------------------

// Characters come from the text the layout typed, Shift and Caps Lock
// included.
INSTANTIATE_TEST_SUITE_P(
    Characters, KeyReaderTest,
    testing::Values(
        KeyCase{"Letter", {Press(SDLK_q), Text("q")}, {"q"}},
        KeyCase{"ShiftedLetter", {Press(SDLK_q, KMOD_LSHIFT), Text("Q")}, {"Q"}},
        KeyCase{"CapsLockLetter", {Press(SDLK_f, KMOD_CAPS), Text("F")}, {"F"}},
        KeyCase{"LayoutsOwnLetter", {Press(SDLK_a, KMOD_NONE, SDL_SCANCODE_Q), Text("a")}, {"a"}},
        KeyCase{"Digit", {Press(SDLK_7), Text("7")}, {"7"}},
        KeyCase{"ShiftedDigit", {Press(SDLK_1, KMOD_LSHIFT), Text("!")}, {"!"}},
        KeyCase{"TextWithoutAPress", {Text("s")}, {"s"}},
        KeyCase{"SeveralCharactersAtOnce", {Text("fsq")}, {"f", "s", "q"}},
        KeyCase{"ModifierAlone", {Press(SDLK_LSHIFT, KMOD_LSHIFT)}, {}}),
    CaseName);

// Typed text in code page 437: one key per character that has a code; none
// for the others, control characters and broken UTF-8.
INSTANTIATE_TEST_SUITE_P(
    CodePage437, KeyReaderTest,
    testing::Values(
        KeyCase{"Ascii", {Text(" ~Az09")}, {" ", "~", "A", "z", "0", "9"}},
        KeyCase{"TwoAndThreeBytes",
                {Text("\xC3\xA9\xCE\xB1\xE2\x96\x91\xE2\x82\xA7")},
                {Cp437(U'\u00E9'), Cp437(U'\u03B1'), Cp437(U'\u2591'), Cp437(U'\u20A7')}},
        KeyCase{"NoCodeIsDropped",
                {Text("a\xE2\x82\xAC"
                      "b\xE6\x97\xA5\xF0\x9F\x99\x82")},
                {"a", "b"}},
        KeyCase{"ControlAndDeleteAreDropped", {Text("\x01\x1B\x7F")}, {}},
        KeyCase{"BrokenUtf8IsDropped",
                {Text("\xC3"
                      "a\xE9"
                      "b\xE2\x82")},
                {"a", "b"}},
        // f, q and s in two, three and four bytes: no letter comes of them.
        KeyCase{"OverlongUtf8IsDropped", {Text("\xC1\xA6\xE0\x81\xB1\xF0\x80\x81\xB3")}, {}}),
    CaseName);

// ---- Events in a row -------------------------------------------------------------

// Text that arrives in its own time, and presses in a row.
INSTANTIATE_TEST_SUITE_P(
    Sequences, KeyReaderTest,
    testing::Values(KeyCase{"OwnTextArrivingLateIsStillDropped",
                            {Press(SDLK_q, KMOD_LALT), End(), Text("q")},
                            {AltCharacterKeyCode('q')}},
                    KeyCase{"TextOfTheNextPressComesThrough",
                            {Press(SDLK_q, KMOD_LALT), Text("q"), Press(SDLK_q), Text("q")},
                            {AltCharacterKeyCode('q'), "q"}},
                    KeyCase{"HeldKeyGoesBeforeTheNextPress",
                            {Press(SDLK_F2), Press(SDLK_s), Text("s")},
                            {Function(2), "s"}},
                    KeyCase{
                        "RepeatedAltQ",
                        {Press(SDLK_q, KMOD_LALT), Text("q"), Press(SDLK_q, KMOD_LALT), Text("q")},
                        {AltCharacterKeyCode('q'), AltCharacterKeyCode('q')}},
                    KeyCase{"ModifierPressInBetween",
                            {Press(SDLK_LALT, KMOD_LALT), Press(SDLK_q, KMOD_LALT), Text("q"),
                             Press(SDLK_LCTRL, KMOD_LCTRL), Press(SDLK_c, KMOD_LCTRL)},
                            {AltCharacterKeyCode('q'), CtrlCharacterKeyCode('c')}}),
    CaseName);

// ---- Held keys -------------------------------------------------------------------

// SDL marks a held key's repeats; the text the key types comes after each
// and is a repeat too. A repeat of a key still waiting is dropped, and only
// pressed keys cut the cycling loop's wait short.
TEST(KeyReader, AHeldKeysRepeatsAreTypedAsRepeats) {
  const struct {
    const char* name;
    std::vector<Event> events;
    std::vector<std::string> keys;
    bool pressWaiting;
  } cases[] = {
      {"a letter held while it waits",
       {Press(SDLK_s), Text("s"), Repeat(SDLK_s), Text("s")},
       {"s"},
       true},
      {"its repeats alone", {Repeat(SDLK_s), Text("s"), Repeat(SDLK_s), Text("s")}, {"s"}, false},
      {"a press after the repeats",
       {Repeat(SDLK_s), Text("s"), Repeat(SDLK_s), Text("s"), Press(SDLK_q), Text("q")},
       {"s", "q"},
       true},
      {"a key of its own held", {Repeat(SDLK_F2), Repeat(SDLK_F2), End()}, {Function(2)}, false},
      {"Alt+Q held",
       {Repeat(SDLK_q, KMOD_LALT), Text("q"), Repeat(SDLK_q, KMOD_LALT), Text("q")},
       {AltCharacterKeyCode('q')},
       false},
      {"text alone is pressed", {Text("s")}, {"s"}, true},
  };
  for (const auto& c : cases) {
    Keyboard keyboard;
    FeedEvents(c.events, keyboard);
    EXPECT_EQ(keyboard.PressWaiting(), c.pressWaiting) << c.name;
    std::vector<std::string> keys;
    for (std::string key = keyboard.Take(); !key.empty(); key = keyboard.Take()) {
      keys.push_back(key);
    }
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

}  // namespace
}  // namespace corvantis
