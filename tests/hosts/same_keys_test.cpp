// A key gives the same code whichever screen the show is on: each case is a
// key as SDL reports it to the window and as a terminal sends it, typed
// through both hosts' real decoders.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/terminal/terminal_keys.h"
#include "platform/keyboard.h"
#include "tests/hosts/window/sdl_key_events.h"

namespace corvantis {
namespace {

using namespace testing_keys;

struct SameKey {
  const char* name;
  std::vector<Event> window;
  std::string terminalBytes;
  std::string code;
};

std::vector<std::string> TerminalKeys(const std::string& bytes) {
  TerminalKeyDecoder decoder;
  TerminalKeyDecoder::Keys keys;
  decoder.Feed(bytes, keys);
  decoder.Idle(TerminalKeyDecoder::kStallWait, keys);
  return keys;
}

class SameKeyTest : public testing::TestWithParam<SameKey> {};

TEST_P(SameKeyTest, BothHostsGiveTheCode) {
  const std::vector<std::string> expected = {GetParam().code};
  EXPECT_EQ(ReadEvents(GetParam().window), expected) << "window";
  EXPECT_EQ(TerminalKeys(GetParam().terminalBytes), expected) << "terminal";
}

std::string SameKeyName(const testing::TestParamInfo<SameKey>& key) { return key.param.name; }

std::string Ext(unsigned char scan) { return ExtendedKey(scan); }
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

INSTANTIATE_TEST_SUITE_P(
    Keys, SameKeyTest,
    testing::Values(
        SameKey{"Letter", {Press(SDLK_q), Text("q")}, "q", "q"},
        SameKey{"ShiftedLetter", {Press(SDLK_s, KMOD_LSHIFT), Text("S")}, "S", "S"},
        SameKey{"CodePage437Character", {Press(SDLK_e), Text("\xc3\xa9")}, "\xc3\xa9", Char(0x82)},
        SameKey{"CtrlC", {Press(SDLK_c, KMOD_LCTRL)}, "\x03", Char(3)},
        SameKey{"CtrlBackslash", {Press(SDLK_BACKSLASH, KMOD_LCTRL)}, "\x1c", Char(28)},
        SameKey{"CtrlTwo", {Press(SDLK_2, KMOD_LCTRL)}, std::string(1, '\0'), Ext(0x03)},
        SameKey{"AltLetter", {Press(SDLK_q, KMOD_LALT), Text("q")}, "\x1bq", Ext(0x10)},
        SameKey{"AltDigit", {Press(SDLK_1, KMOD_LALT), Text("1")}, "\x1b" "1", Ext(0x78)},
        SameKey{"AltZero", {Press(SDLK_0, KMOD_LALT), Text("0")}, "\x1b" "0", Ext(0x81)},
        SameKey{"AltPunctuation", {Press(SDLK_MINUS, KMOD_LALT), Text("-")}, "\x1b-", Ext(0x82)},
        SameKey{"AltSpace", {Press(SDLK_SPACE, KMOD_LALT), Text(" ")}, "\x1b ", " "},
        SameKey{"Enter", {Press(SDLK_RETURN)}, "\r", Char(13)},
        SameKey{"Escape", {Press(SDLK_ESCAPE)}, "\x1b", Char(27)},
        SameKey{"Backspace", {Press(SDLK_BACKSPACE)}, "\x7f", Char(8)},
        SameKey{"AltBackspace", {Press(SDLK_BACKSPACE, KMOD_LALT)}, "\x1b\x7f", Ext(0x0E)},
        SameKey{"Tab", {Press(SDLK_TAB)}, "\t", Char(9)},
        SameKey{"ShiftTab", {Press(SDLK_TAB, KMOD_LSHIFT)}, "\x1b[Z", Ext(0x0F)},
        SameKey{"AltTab", {Press(SDLK_TAB, KMOD_LALT)}, "\x1b\t", Ext(0xA5)},
        SameKey{"F1", {Press(SDLK_F1)}, "\x1bOP", Ext(0x3B)},
        SameKey{"F5", {Press(SDLK_F5)}, "\x1b[15~", Ext(0x3F)},
        SameKey{"ShiftF5", {Press(SDLK_F5, KMOD_LSHIFT)}, "\x1b[15;2~", Ext(0x58)},
        SameKey{"CtrlF2", {Press(SDLK_F2, KMOD_LCTRL)}, "\x1b[1;5Q", Ext(0x5F)},
        SameKey{"AltF4", {Press(SDLK_F4, KMOD_LALT)}, "\x1b[1;3S", Ext(0x6B)},
        SameKey{"F12", {Press(SDLK_F12)}, "\x1b[24~", Ext(0x86)},
        SameKey{"CtrlAltF12", {Press(SDLK_F12, KMOD_LCTRL | KMOD_LALT)}, "\x1b[24;7~", Ext(0x8C)},
        SameKey{"Up", {Press(SDLK_UP)}, "\x1b[A", Ext(0x48)},
        SameKey{"ShiftUp", {Press(SDLK_UP, KMOD_LSHIFT)}, "\x1b[1;2A", Ext(0x48)},
        SameKey{"CtrlLeft", {Press(SDLK_LEFT, KMOD_LCTRL)}, "\x1b[1;5D", Ext(0x73)},
        SameKey{"AltRight", {Press(SDLK_RIGHT, KMOD_LALT)}, "\x1b[1;3C", Ext(0x9D)},
        SameKey{"Home", {Press(SDLK_HOME)}, "\x1b[H", Ext(0x47)},
        SameKey{"CtrlEnd", {Press(SDLK_END, KMOD_LCTRL)}, "\x1b[1;5F", Ext(0x75)},
        SameKey{"PageDown", {Press(SDLK_PAGEDOWN)}, "\x1b[6~", Ext(0x51)},
        SameKey{"Insert", {Press(SDLK_INSERT)}, "\x1b[2~", Ext(0x52)},
        SameKey{"CtrlDelete", {Press(SDLK_DELETE, KMOD_LCTRL)}, "\x1b[3;5~", Ext(0x93)}),
    SameKeyName);

}  // namespace
}  // namespace corvantis
