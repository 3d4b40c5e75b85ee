#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/web/web_page.h"
#include "platform/keyboard.h"

namespace corvantis {
namespace {

std::string Ext(unsigned char scan) { return ExtendedKey(scan); }
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

enum Modifier : unsigned { kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8, kAltGraph = 16 };

struct KeyCase {
  const char* name;
  const char* key;
  const char* code;
  unsigned modifiers;
  std::string pcKey;
  bool take;
};

PageKey Press(const KeyCase& c) {
  BrowserKey press;
  press.key = c.key;
  press.code = c.code;
  press.shift = (c.modifiers & kShift) != 0;
  press.ctrl = (c.modifiers & kCtrl) != 0;
  press.alt = (c.modifiers & kAlt) != 0;
  press.meta = (c.modifiers & kMeta) != 0;
  press.altGraph = (c.modifiers & kAltGraph) != 0;
  return KeyForBrowserKey(press);
}

// Each press with the PC key it gives and whether the page keeps it from
// the browser.
const std::vector<KeyCase> kCases = {
    // The show's own keys, as typed with or without Shift.
    {"f", "f", "KeyF", 0, "f", true},
    {"S", "S", "KeyS", kShift, "S", true},
    {"q", "q", "KeyQ", 0, "q", true},
    {"a digit", "7", "Digit7", 0, "7", true},
    {"a space", " ", "Space", 0, " ", true},
    // Characters beyond ASCII, where code page 437 has them.
    {"e acute", "\xC3\xA9", "Digit2", 0, Char(0x82), true},
    {"beta as sharp s", "\xCE\xB2", "KeyB", 0, Char(0xE1), true},
    {"no code page 437 code", "\xE2\x82\xAC", "KeyE", 0, "", false},
    {"broken UTF-8", "\xC3", "KeyX", 0, "", false},
    // Interrupt keys: read like any other.
    {"Ctrl+C", "c", "KeyC", kCtrl, Char(3), true},
    {"Ctrl+Break", "Cancel", "Pause", kCtrl, BreakKey(), true},
    {"Pause alone", "Pause", "Pause", 0, "", false},
    // Function keys, Alt over Ctrl over Shift.
    {"F1", "F1", "F1", 0, Ext(0x3B), true},
    {"Shift+F2", "F2", "F2", kShift, Ext(0x55), true},
    {"Ctrl+F10", "F10", "F10", kCtrl, Ext(0x67), false},
    {"Alt+F4", "F4", "F4", kAlt, Ext(0x6B), true},
    {"F11 is the browser's full screen", "F11", "F11", 0, Ext(0x85), false},
    {"Alt+F12", "F12", "F12", kAlt, Ext(0x8C), false},
    {"F5 is the browser's reload", "F5", "F5", 0, Ext(0x3F), false},
    {"F13 is no PC key", "F13", "F13", 0, "", false},
    // Alt+letter by the layout's letter, else by the key's place.
    {"Alt+X", "x", "KeyX", kAlt, Ext(0x2D), true},
    {"Alt+Q on a Cyrillic layout", "\xD0\xB9", "KeyQ", kAlt, Ext(0x10), true},
    {"Alt+1", "1", "Digit1", kAlt, Ext(0x78), true},
    {"Alt+0", "0", "Digit0", kAlt, Ext(0x81), true},
    {"Alt+Space", " ", "Space", kAlt, " ", true},
    {"Ctrl+Alt+Q is Alt+Q", "q", "KeyQ", kCtrl | kAlt, Ext(0x10), false},
    {"Alt+Q on an AZERTY layout's A key", "q", "KeyA", kAlt, Ext(0x10), true},
    // AltGr types its own character.
    {"AltGr+Q", "@", "KeyQ", kAltGraph, "@", true},
    {"AltGr as Ctrl+Alt", "@", "KeyQ", kCtrl | kAlt, "@", true},
    // Control keys.
    {"Enter", "Enter", "Enter", 0, Char('\r'), true},
    {"Ctrl+Enter", "Enter", "Enter", kCtrl, Char('\n'), false},
    {"Escape", "Escape", "Escape", 0, Char(27), true},
    {"Alt+Escape", "Escape", "Escape", kAlt, Ext(0x01), true},
    {"Backspace", "Backspace", "Backspace", 0, Char(8), true},
    {"Tab", "Tab", "Tab", 0, Char('\t'), true},
    {"Shift+Tab", "Tab", "Tab", kShift, Ext(0x0F), true},
    {"Ctrl+[", "[", "BracketLeft", kCtrl, Char(27), false},
    // Editing and arrow keys, and the keypad's with Num Lock off.
    {"Up", "ArrowUp", "ArrowUp", 0, Ext(0x48), true},
    {"Ctrl+Left", "ArrowLeft", "ArrowLeft", kCtrl, Ext(0x73), false},
    {"Keypad End", "End", "Numpad1", 0, Ext(0x4F), true},
    {"Alt+Left is the browser's back", "ArrowLeft", "ArrowLeft", kAlt, Ext(0x9B), false},
    {"Alt+Down", "ArrowDown", "ArrowDown", kAlt, Ext(0xA0), true},
    // The browser's shortcuts: typed as the PC would have them, left to it.
    {"Ctrl+R", "r", "KeyR", kCtrl, Char(18), false},
    {"Ctrl+Shift+C", "C", "KeyC", kCtrl | kShift, Char(3), false},
    {"Meta+Q", "q", "KeyQ", kMeta, "q", false},
    // Keys that give nothing.
    {"Shift alone", "Shift", "ShiftLeft", kShift, "", false},
    {"a dead key", "Dead", "BracketLeft", 0, "", false},
    {"Ctrl+comma", ",", "Comma", kCtrl, "", false},
};

TEST(WebKeys, GiveThePcKeysOfTheOtherHosts) {
  for (const KeyCase& c : kCases) {
    const PageKey got = Press(c);
    EXPECT_EQ(got.key, c.pcKey) << c.name;
    EXPECT_EQ(got.take, c.take) << c.name;
    EXPECT_FALSE(got.toggleFullScreen) << c.name;
  }
}

TEST(WebKeys, AltEnterTogglesFullScreenAndTypesNothing) {
  const PageKey got = Press({"Alt+Enter", "Enter", "NumpadEnter", kAlt, "", true});
  EXPECT_EQ(got, (PageKey{"", true, true}));
}

}  // namespace
}  // namespace corvantis
