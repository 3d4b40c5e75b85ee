// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// A key gives the same code whichever screen the show is on: each case is a
// key as a web page's keydown event has it, as SDL reports it to the window,
// as a terminal sends it and as a Wayland compositor delivers it, typed
// through the four hosts' real decoders.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_keys.h"
#include "hosts/web/web_keys.h"
#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "tests/hosts/wayland/xkb_presses.h"
#include "tests/hosts/window/sdl_key_events.h"

namespace corvantis {
namespace {

using namespace testing_keys;

// A keydown event's key, code and modifiers.
enum WebModifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };
// The character and the physical key are given separately because they need not agree: the
// CodePage437Character case has an accented e as its key and KeyE as its code.
struct WebPress {
  const char* key;
  const char* code;
  // A sum of WebModifier bits: kCtrl | kAlt is 6, which WebKeys takes apart into ctrl and alt set
  // and shift clear.
  unsigned modifiers;
};

// One key press in each host's own form, with the single code they must all give. The Wayland form
// is not here but in WaylandKeys, so a new case needs an entry there as well.
struct SameKey {
  // Names the test and is also the lookup key into WaylandKeys, so the spelling must match there
  // exactly.
  const char* name;
  WebPress web;
  // A character key is a press followed by a text event, also with Alt held; the Ctrl cases and
  // the named keys are a press alone. Where both events come, the decoder must still give one
  // code, not two.
  std::vector<Event> window;
  // A string with a length rather than a C string, because Ctrl+2 arrives as a single zero byte.
  // In the longer sequences the number after the semicolon is 1 plus 1 for Shift, 2 for Alt and 4
  // for Ctrl, so Ctrl+Alt+F12 carries 7.
  std::string terminalBytes;
  std::string code;
};

// A new decoder for each call, so bytes held back in one case cannot run into the next.
std::vector<std::string> TerminalKeys(const std::string& bytes) {
  TerminalKeyDecoder decoder;
  TerminalKeyDecoder::Keys keys;
  decoder.Feed(bytes, keys);
  // A lone 0x1B may be the Escape key or the start of a sequence such as the one for Up, and the
  // bytes alone cannot settle it. Passing the stall wait tells the decoder that nothing more is
  // coming, so the Escape case gets its key.
  decoder.Idle(TerminalKeyDecoder::kStallWait, keys);
  return keys;
}

std::vector<std::string> WebKeys(const WebPress& press) {
  BrowserKey key;
  key.key = press.key;
  key.code = press.code;
  key.shift = (press.modifiers & kShift) != 0;
  key.ctrl = (press.modifiers & kCtrl) != 0;
  key.alt = (press.modifiers & kAlt) != 0;
  std::string code = KeyForBrowserKey(key).key;
  // An empty code means the key gave nothing. It becomes an empty list, as with a decoder that
  // delivers no keys, so the comparison shows a missing key and not an empty one.
  if (code.empty()) return {};
  return {code};
}

// Each case's key as the Wayland host gets it: its input code on a layout,
// with the modifier keys held.
struct WaylandKey {
  // The KEY_ codes name positions, not characters, so the layout decides what is typed: KEY_2
  // without Shift is the digit on "us" but an accented e on "fr".
  const char* layout;
  XkbPress press;
};
const std::map<std::string, WaylandKey>& WaylandKeys() {
  // Built on the first call and shared by all later ones. The names are those of the SameKey
  // cases; the inner braces hold the key first, then the modifiers held down with it.
  static const std::map<std::string, WaylandKey> keys = {
      {"Letter", {"us", {KEY_Q}}},
      {"ShiftedLetter", {"us", {KEY_S, {KEY_LEFTSHIFT}}}},
      {"CodePage437Character", {"fr", {KEY_2}}},
      {"CtrlC", {"us", {KEY_C, {KEY_LEFTCTRL}}}},
      {"CtrlBackslash", {"us", {KEY_BACKSLASH, {KEY_LEFTCTRL}}}},
      {"CtrlTwo", {"us", {KEY_2, {KEY_LEFTCTRL}}}},
      {"AltLetter", {"us", {KEY_Q, {KEY_LEFTALT}}}},
      {"AltDigit", {"us", {KEY_1, {KEY_LEFTALT}}}},
      {"AltZero", {"us", {KEY_0, {KEY_LEFTALT}}}},
      {"AltPunctuation", {"us", {KEY_MINUS, {KEY_LEFTALT}}}},
      {"AltSpace", {"us", {KEY_SPACE, {KEY_LEFTALT}}}},
      {"Enter", {"us", {KEY_ENTER}}},
      {"Escape", {"us", {KEY_ESC}}},
      {"Backspace", {"us", {KEY_BACKSPACE}}},
      {"AltBackspace", {"us", {KEY_BACKSPACE, {KEY_LEFTALT}}}},
      {"Tab", {"us", {KEY_TAB}}},
      {"ShiftTab", {"us", {KEY_TAB, {KEY_LEFTSHIFT}}}},
      {"AltTab", {"us", {KEY_TAB, {KEY_LEFTALT}}}},
      {"F1", {"us", {KEY_F1}}},
      {"F5", {"us", {KEY_F5}}},
      {"ShiftF5", {"us", {KEY_F5, {KEY_LEFTSHIFT}}}},
      {"CtrlF2", {"us", {KEY_F2, {KEY_LEFTCTRL}}}},
      {"AltF4", {"us", {KEY_F4, {KEY_LEFTALT}}}},
      {"F12", {"us", {KEY_F12}}},
      {"CtrlAltF12", {"us", {KEY_F12, {KEY_LEFTCTRL, KEY_LEFTALT}}}},
      {"Up", {"us", {KEY_UP}}},
      {"ShiftUp", {"us", {KEY_UP, {KEY_LEFTSHIFT}}}},
      {"CtrlLeft", {"us", {KEY_LEFT, {KEY_LEFTCTRL}}}},
      {"AltRight", {"us", {KEY_RIGHT, {KEY_LEFTALT}}}},
      {"Home", {"us", {KEY_HOME}}},
      {"CtrlEnd", {"us", {KEY_END, {KEY_LEFTCTRL}}}},
      {"PageDown", {"us", {KEY_PAGEDOWN}}},
      {"Insert", {"us", {KEY_INSERT}}},
      {"CtrlDelete", {"us", {KEY_DELETE, {KEY_LEFTCTRL}}}},
  };
  return keys;
}

std::vector<std::string> WaylandKeysFor(const std::string& name) {
  const auto key = WaylandKeys().find(name);
  // A case without an entry yields this sentence in place of a code, so the test fails with the
  // reason in its message instead of dereferencing end(). Both calls return the same static map,
  // which is what makes the two iterators comparable.
  if (key == WaylandKeys().end()) return {"no Wayland key for this case"};
  // A fresh keyboard for each case, with the entry's layout, so no held modifier carries over from
  // an earlier press.
  XkbKeyboard keyboard(key->second.layout);
  return keyboard.Press(key->second.press).keys;
}

class SameKeyTest : public testing::TestWithParam<SameKey> {};

TEST_P(SameKeyTest, EveryHostGivesTheCode) {
  // A list of exactly one code: a host that drops the key, or gives it twice, fails just as one
  // that gives a different code does.
  const std::vector<std::string> expected = {GetParam().code};
  // The checks are EXPECT and not ASSERT, so one run shows every host that disagrees, each marked
  // by its name.
  EXPECT_EQ(ReadEvents(GetParam().window), expected) << "window";
  EXPECT_EQ(TerminalKeys(GetParam().terminalBytes), expected) << "terminal";
  EXPECT_EQ(WebKeys(GetParam().web), expected) << "web";
  EXPECT_EQ(WaylandKeysFor(GetParam().name), expected) << "Wayland";
}

// GoogleTest allows only letters, digits and underscores here and wants each name once, which
// limits what SameKey::name may hold.
std::string SameKeyName(const testing::TestParamInfo<SameKey>& key) { return key.param.name; }

// The PC keys the cases are; their codes are the PC keyboard's.
using Modifier = KeyModifier;
// This helper and the two below take the expected codes from the PC keyboard's own functions, so
// the table states which key is meant and not the bytes of its code. Leaving out the modifier
// means the plain key.
std::string Function(int number, Modifier modifier = Modifier::kNone) {
  return FunctionKeyCode(number, modifier);
}
std::string Editing(EditingKey key, Modifier modifier = Modifier::kNone) {
  return EditingKeyCode(key, modifier);
}
std::string Control(ControlKey key, Modifier modifier = Modifier::kNone) {
  return ControlKeyCode(key, modifier);
}
std::string Cp437(char32_t character) {
  // The hosts receive this character as UTF-8 but must give its one code page 437 byte: U+00E9
  // comes in as 0xC3 0xA9 and is expected as 0x82.
  return std::string(1, static_cast<char>(Cp437FromUnicode(character)));
}

// Alt+1 and Alt+0 split their terminal bytes into two literals because a hex escape takes in every
// hex digit after it, so 1 or 0 written straight after \x1b would become part of the number; q, -
// and the space are not hex digits and need no split. Ctrl+2 uses std::string(1, '\0') because a
// "\0" literal would convert to an empty string. CtrlAltF12 expects the Alt code: with both held,
// Alt wins over Ctrl in every host.
INSTANTIATE_TEST_SUITE_P(
    Keys, SameKeyTest,
    testing::Values(
        SameKey{"Letter", {"q", "KeyQ", 0}, {Press(SDLK_q), Text("q")}, "q", "q"},
        SameKey{"ShiftedLetter",
                {"S", "KeyS", kShift},
                {Press(SDLK_s, KMOD_LSHIFT), Text("S")},
                "S",
                "S"},
        SameKey{"CodePage437Character",
                {"\xc3\xa9", "KeyE", 0},
                {Press(SDLK_e), Text("\xc3\xa9")},
                "\xc3\xa9",
                Cp437(U'\u00E9')},
        SameKey{"CtrlC",
                {"c", "KeyC", kCtrl},
                {Press(SDLK_c, KMOD_LCTRL)},
                "\x03",
                CtrlCharacterKeyCode('c')},
        SameKey{"CtrlBackslash",
                {"\\", "Backslash", kCtrl},
                {Press(SDLK_BACKSLASH, KMOD_LCTRL)},
                "\x1c",
                CtrlCharacterKeyCode('\\')},
        SameKey{"CtrlTwo",
                {"2", "Digit2", kCtrl},
                {Press(SDLK_2, KMOD_LCTRL)},
                std::string(1, '\0'),
                CtrlCharacterKeyCode('2')},
        SameKey{"AltLetter",
                {"q", "KeyQ", kAlt},
                {Press(SDLK_q, KMOD_LALT), Text("q")},
                "\x1bq",
                AltCharacterKeyCode('q')},
        SameKey{"AltDigit",
                {"1", "Digit1", kAlt},
                {Press(SDLK_1, KMOD_LALT), Text("1")},
                "\x1b"
                "1",
                AltCharacterKeyCode('1')},
        SameKey{"AltZero",
                {"0", "Digit0", kAlt},
                {Press(SDLK_0, KMOD_LALT), Text("0")},
                "\x1b"
                "0",
                AltCharacterKeyCode('0')},
        SameKey{"AltPunctuation",
                {"-", "Minus", kAlt},
                {Press(SDLK_MINUS, KMOD_LALT), Text("-")},
                "\x1b-",
                AltCharacterKeyCode('-')},
        SameKey{"AltSpace",
                {" ", "Space", kAlt},
                {Press(SDLK_SPACE, KMOD_LALT), Text(" ")},
                "\x1b ",
                AltCharacterKeyCode(' ')},
        SameKey{"Enter",
                {"Enter", "Enter", 0},
                {Press(SDLK_RETURN)},
                "\r",
                Control(ControlKey::kEnter)},
        SameKey{"Escape",
                {"Escape", "Escape", 0},
                {Press(SDLK_ESCAPE)},
                "\x1b",
                Control(ControlKey::kEscape)},
        SameKey{"Backspace",
                {"Backspace", "Backspace", 0},
                {Press(SDLK_BACKSPACE)},
                "\x7f",
                Control(ControlKey::kBackspace)},
        SameKey{"AltBackspace",
                {"Backspace", "Backspace", kAlt},
                {Press(SDLK_BACKSPACE, KMOD_LALT)},
                "\x1b\x7f",
                Control(ControlKey::kBackspace, Modifier::kAlt)},
        SameKey{"Tab", {"Tab", "Tab", 0}, {Press(SDLK_TAB)}, "\t", Control(ControlKey::kTab)},
        SameKey{"ShiftTab",
                {"Tab", "Tab", kShift},
                {Press(SDLK_TAB, KMOD_LSHIFT)},
                "\x1b[Z",
                Control(ControlKey::kTab, Modifier::kShift)},
        SameKey{"AltTab",
                {"Tab", "Tab", kAlt},
                {Press(SDLK_TAB, KMOD_LALT)},
                "\x1b\t",
                Control(ControlKey::kTab, Modifier::kAlt)},
        SameKey{"F1", {"F1", "F1", 0}, {Press(SDLK_F1)}, "\x1bOP", Function(1)},
        SameKey{"F5", {"F5", "F5", 0}, {Press(SDLK_F5)}, "\x1b[15~", Function(5)},
        SameKey{"ShiftF5",
                {"F5", "F5", kShift},
                {Press(SDLK_F5, KMOD_LSHIFT)},
                "\x1b[15;2~",
                Function(5, Modifier::kShift)},
        SameKey{"CtrlF2",
                {"F2", "F2", kCtrl},
                {Press(SDLK_F2, KMOD_LCTRL)},
                "\x1b[1;5Q",
                Function(2, Modifier::kCtrl)},
        SameKey{"AltF4",
                {"F4", "F4", kAlt},
                {Press(SDLK_F4, KMOD_LALT)},
                "\x1b[1;3S",
                Function(4, Modifier::kAlt)},
        SameKey{"F12", {"F12", "F12", 0}, {Press(SDLK_F12)}, "\x1b[24~", Function(12)},
        SameKey{"CtrlAltF12",
                {"F12", "F12", kCtrl | kAlt},
                {Press(SDLK_F12, KMOD_LCTRL | KMOD_LALT)},
                "\x1b[24;7~",
                Function(12, Modifier::kAlt)},
        SameKey{
            "Up", {"ArrowUp", "ArrowUp", 0}, {Press(SDLK_UP)}, "\x1b[A", Editing(EditingKey::kUp)},
        SameKey{"ShiftUp",
                {"ArrowUp", "ArrowUp", kShift},
                {Press(SDLK_UP, KMOD_LSHIFT)},
                "\x1b[1;2A",
                Editing(EditingKey::kUp, Modifier::kShift)},
        SameKey{"CtrlLeft",
                {"ArrowLeft", "ArrowLeft", kCtrl},
                {Press(SDLK_LEFT, KMOD_LCTRL)},
                "\x1b[1;5D",
                Editing(EditingKey::kLeft, Modifier::kCtrl)},
        SameKey{"AltRight",
                {"ArrowRight", "ArrowRight", kAlt},
                {Press(SDLK_RIGHT, KMOD_LALT)},
                "\x1b[1;3C",
                Editing(EditingKey::kRight, Modifier::kAlt)},
        SameKey{
            "Home", {"Home", "Home", 0}, {Press(SDLK_HOME)}, "\x1b[H", Editing(EditingKey::kHome)},
        SameKey{"CtrlEnd",
                {"End", "End", kCtrl},
                {Press(SDLK_END, KMOD_LCTRL)},
                "\x1b[1;5F",
                Editing(EditingKey::kEnd, Modifier::kCtrl)},
        SameKey{"PageDown",
                {"PageDown", "PageDown", 0},
                {Press(SDLK_PAGEDOWN)},
                "\x1b[6~",
                Editing(EditingKey::kPageDown)},
        SameKey{"Insert",
                {"Insert", "Insert", 0},
                {Press(SDLK_INSERT)},
                "\x1b[2~",
                Editing(EditingKey::kInsert)},
        SameKey{"CtrlDelete",
                {"Delete", "Delete", kCtrl},
                {Press(SDLK_DELETE, KMOD_LCTRL)},
                "\x1b[3;5~",
                Editing(EditingKey::kDelete, Modifier::kCtrl)}),
    SameKeyName);

}  // namespace
}  // namespace corvantis
