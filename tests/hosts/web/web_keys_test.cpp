// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// What the web host decides about a keydown: which of the PC keyboard's keys
// its key, code and modifiers stand for, and which presses the page leaves
// to the browser. The PC keyboard's codes are tested where they live
// (tests/platform/pc_keyboard_test.cpp); the expectations here are the PC
// key each press must be read as.

#include "hosts/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"

namespace corvantis {
namespace {

// One bit for each modifier, so that a case can hold several at once: kCtrl | kAlt is 6.
constexpr unsigned kShift = 1, kCtrl = 2, kAlt = 4, kMeta = 8, kAltGraph = 16;

// Spreads the bits over the flags of a browser's key event and asks for the decision. AltGraph has
// a flag of its own, apart from Ctrl and Alt, because browsers can report it with or without those
// two.
BrowserKeyPress Press(std::string_view key, std::string_view code, unsigned modifiers = 0) {
  BrowserKey press;
  press.key = key;
  press.code = code;
  press.shift = (modifiers & kShift) != 0;
  press.ctrl = (modifiers & kCtrl) != 0;
  press.alt = (modifiers & kAlt) != 0;
  press.meta = (modifiers & kMeta) != 0;
  press.altGraph = (modifiers & kAltGraph) != 0;
  return KeyForBrowserKey(press);
}

// The one-byte string a typed character must give. It uses the same conversion table as the
// platform code, so the cases check that the right character was chosen, not which byte the table
// holds for it.
std::string Cp437(char32_t character) {
  return std::string(1, static_cast<char>(Cp437FromUnicode(character)));
}

// The modifiers a press can have and the one the PC key is made with: Meta
// and AltGraph are not PC modifiers.
struct HeldModifiers {
  unsigned held;
  KeyModifier pc;
};
// Where several are held, one wins: Alt before Ctrl, Ctrl before Shift. Shift with Ctrl makes the
// Ctrl key, and Ctrl with Alt makes the Alt key.
const std::vector<HeldModifiers> kHeldModifiers = {
    {0, KeyModifier::kNone},
    {kShift, KeyModifier::kShift},
    {kCtrl, KeyModifier::kCtrl},
    {kAlt, KeyModifier::kAlt},
    {kShift | kCtrl, KeyModifier::kCtrl},
    {kCtrl | kAlt, KeyModifier::kAlt},
    {kShift | kAlt, KeyModifier::kAlt},
    {kMeta, KeyModifier::kNone},
    {kAltGraph, KeyModifier::kNone},
};

// A press and the PC key it must be read as.
struct KeyCase {
  const char* name;
  const char* key;
  const char* code;
  unsigned held;
  // Empty where the press must give no key.
  std::string pcKey;
};

// Looks at the key alone; whether the page takes the press and whether it toggles full screen are
// checked in tests of their own.
void ExpectKeys(const std::vector<KeyCase>& cases) {
  for (const KeyCase& c : cases) EXPECT_EQ(Press(c.key, c.code, c.held).key, c.pcKey) << c.name;
}

// The presses of Enter that give no key, which the name test has to leave out. Shift makes no
// difference, but Ctrl or Meta turns the press back into an ordinary key, so Ctrl+Alt+Enter is
// still checked there.
bool TogglesFullScreen(const std::string& key, unsigned held) {
  return key == "Enter" && (held & kAlt) != 0 && (held & (kCtrl | kMeta)) == 0;
}

// Names are tried under each combination in kHeldModifiers. The event's key decides, not its code:
// Numpad1 with Num Lock off reports "End" and must give the End key's code.
TEST(WebKeys, TheBrowsersKeyNamesGiveThePcKeysOfTheirName) {
  const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                       "F7", "F8", "F9", "F10", "F11", "F12"};
  const struct {
    const char* key;
    const char* code;
    EditingKey pc;
  } editing[] = {
      {"ArrowUp", "ArrowUp", EditingKey::kUp},
      {"ArrowDown", "ArrowDown", EditingKey::kDown},
      {"ArrowLeft", "ArrowLeft", EditingKey::kLeft},
      {"ArrowRight", "ArrowRight", EditingKey::kRight},
      {"Home", "Home", EditingKey::kHome},
      {"End", "End", EditingKey::kEnd},
      {"PageUp", "PageUp", EditingKey::kPageUp},
      {"PageDown", "PageDown", EditingKey::kPageDown},
      {"Insert", "Insert", EditingKey::kInsert},
      {"Delete", "Delete", EditingKey::kDelete},
      // The keypad's keys with Num Lock off: the same names.
      {"End", "Numpad1", EditingKey::kEnd},
      {"ArrowUp", "Numpad8", EditingKey::kUp},
      {"Delete", "NumpadDecimal", EditingKey::kDelete},
  };
  const struct {
    const char* key;
    const char* code;
    ControlKey pc;
  } control[] = {
      {"Enter", "Enter", ControlKey::kEnter},    {"Enter", "NumpadEnter", ControlKey::kEnter},
      {"Escape", "Escape", ControlKey::kEscape}, {"Backspace", "Backspace", ControlKey::kBackspace},
      {"Tab", "Tab", ControlKey::kTab},
  };
  for (const HeldModifiers& m : kHeldModifiers) {
    for (int f = 1; f <= 12; ++f) {
      // The array counts from 0 and the function keys from 1, so F1 is at index 0.
      const char* const name = kFunctionKeys[f - 1];
      EXPECT_EQ(Press(name, name, m.held).key, FunctionKeyCode(f, m.pc)) << name << " " << m.held;
    }
    for (const auto& e : editing) {
      EXPECT_EQ(Press(e.key, e.code, m.held).key, EditingKeyCode(e.pc, m.pc))
          << e.key << " " << e.code << " " << m.held;
    }
    for (const auto& c : control) {
      if (TogglesFullScreen(c.key, m.held)) continue;
      EXPECT_EQ(Press(c.key, c.code, m.held).key, ControlKeyCode(c.pc, m.pc))
          << c.key << " " << c.code << " " << m.held;
    }
  }
}

TEST(WebKeys, OnlyF1ToF12AreFunctionKeys) {
  // Read as a function key name, each would be a wrong number: out of range,
  // signed, empty, too long, or followed by more.
  for (const char* name : {"F0", "F13", "F99", "F-1", "F+1", "F 1", "F1 ", "F1x", "Fx", "F001",
                           "F012", "F99999999999", "f1", "FF1", "F\xD9\xA3", "Numpad1"}) {
    // A default BrowserKeyPress has no key and leaves the press to the browser.
    EXPECT_EQ(Press(name, name), BrowserKeyPress{}) << name;
    // Once more with Alt, so that a name refused as a function key does not come back as an Alt
    // chord.
    EXPECT_EQ(Press(name, name, kAlt), BrowserKeyPress{}) << name;
  }
}

// Browsers may name the Break key either "Cancel" or "Pause" while Ctrl is held, so both are
// accepted. Shift may be held as well, but with Alt added, or without Ctrl, the press gives
// nothing.
TEST(WebKeys, BreakIsCtrlWithCancelOrPauseAndNothingElse) {
  for (const char* key : {"Cancel", "Pause"}) {
    EXPECT_EQ(Press(key, "Pause", kCtrl).key, BreakKey()) << key;
    EXPECT_EQ(Press(key, "Pause", kCtrl | kShift).key, BreakKey()) << key;
    for (const unsigned held : {0U, kShift, kAlt, kCtrl | kAlt, kMeta}) {
      EXPECT_EQ(Press(key, "Pause", held), BrowserKeyPress{}) << key << " " << held;
    }
  }
}

// The key must be exactly one character that code page 437 has. Names such as "Dead" and "Shift"
// fail for being longer, the euro sign for having no code, and broken UTF-8 for being no
// character. The code is not consulted: "a" from KeyQ types an a.
TEST(WebKeys, AKeyThatTypesOneCharacterGivesItsCodePage437Code) {
  ExpectKeys({
      {"a letter", "f", "KeyF", 0, "f"},
      {"a shifted letter", "S", "KeyS", kShift, "S"},
      {"a layout's own letter", "a", "KeyQ", 0, "a"},
      {"a digit", "7", "Digit7", 0, "7"},
      {"the space bar", " ", "Space", 0, " "},
      {"a character beyond ASCII", "\xC3\xA9", "Digit2", 0, Cp437(U'\u00E9')},
      {"a look-alike", "\xCE\xB2", "KeyB", 0, Cp437(U'\u03B2')},
      {"Meta is no PC modifier", "q", "KeyQ", kMeta, "q"},
      {"a character without a code", "\xE2\x82\xAC", "KeyE", 0, ""},
      {"a name", "Dead", "BracketLeft", 0, ""},
      {"a modifier alone", "Shift", "ShiftLeft", kShift, ""},
      {"an unidentified key", "Unidentified", "", 0, ""},
      {"no key at all", "", "", 0, ""},
      {"two characters", "ab", "KeyA", 0, ""},
      {"broken UTF-8", "\xC3", "KeyX", 0, ""},
      {"an encoded U+FFFD", "\xEF\xBF\xBD", "KeyX", 0, ""},
  });
}

TEST(WebKeys, ChordsAreMadeWithTheLayoutsLetterElseTheKeysPlace) {
  ExpectKeys({
      {"Alt and a letter", "x", "KeyX", kAlt, AltCharacterKeyCode('x')},
      {"Alt, Shift and a letter", "X", "KeyX", kAlt | kShift, AltCharacterKeyCode('x')},
      {"Ctrl and a letter", "c", "KeyC", kCtrl, CtrlCharacterKeyCode('c')},
      {"the layout's letter, not the place's", "q", "KeyA", kAlt, AltCharacterKeyCode('q')},
      {"Alt on a layout without Latin letters", "\xD0\xB9", "KeyQ", kAlt, AltCharacterKeyCode('q')},
      {"Ctrl on a layout without Latin letters", "\xD0\xB9", "KeyQ", kCtrl,
       CtrlCharacterKeyCode('q')},
      {"Alt and a digit", "1", "Digit1", kAlt, AltCharacterKeyCode('1')},
      {"Alt and punctuation", "-", "Minus", kAlt, AltCharacterKeyCode('-')},
      {"Ctrl and punctuation", "[", "BracketLeft", kCtrl, CtrlCharacterKeyCode('[')},
      {"Ctrl and punctuation without a code", ",", "Comma", kCtrl, ""},
      {"Alt and a character with no place letter", "\xC3\xA9", "Digit2", kAlt, ""},
      {"Alt counts before Ctrl", "q", "KeyQ", kCtrl | kAlt, AltCharacterKeyCode('q')},
      {"Ctrl, Alt and a digit is Alt", "1", "Digit1", kCtrl | kAlt, AltCharacterKeyCode('1')},
      {"Alt and the space bar", " ", "Space", kAlt, AltCharacterKeyCode(' ')},
  });
}

// AltGr can reach the page as Ctrl and Alt held together, with or without AltGraph. With AltGraph
// the character is typed whatever else is held. Without it, a symbol such as @ is typed, while the
// letters and digits in the test above are read as Alt chords.
TEST(WebKeys, AltGrTypesItsOwnCharacter) {
  ExpectKeys({
      {"AltGraph", "@", "KeyQ", kAltGraph, "@"},
      {"AltGraph and a letter", "q", "KeyQ", kAltGraph, "q"},
      {"AltGraph with Ctrl and Alt", "{", "Digit7", kAltGraph | kCtrl | kAlt, "{"},
      {"Ctrl and Alt with a symbol", "@", "KeyQ", kCtrl | kAlt, "@"},
      {"Ctrl and Alt with a character beyond ASCII", "\xC3\xA9", "Digit2", kCtrl | kAlt,
       Cp437(U'\u00E9')},
      {"a character without a code", "\xC5\x82", "KeyL", kAltGraph, ""},
  });
}

// Two answers are separate here: the PC key the press gives, and whether the page keeps the press
// from the browser. F5 gives its key and is still left to the browser, to reload the page.
TEST(WebKeys, TheBrowserKeepsItsOwnCommandsAndTheKeyIsTypedAllTheSame) {
  const struct {
    const char* name;
    const char* key;
    const char* code;
    unsigned held;
    // Of the Ctrl presses, only Ctrl+C and Ctrl+Break are taken, and Ctrl+C only without Shift or
    // Alt. Alt presses are taken except F12, Left, Right and Home.
    bool take;
  } cases[] = {
      {"a letter", "q", "KeyQ", 0, true},
      {"F1", "F1", "F1", 0, true},
      {"Alt+F4", "F4", "F4", kAlt, true},
      {"Escape", "Escape", "Escape", 0, true},
      {"Alt and a letter", "x", "KeyX", kAlt, true},
      {"Alt+Down", "ArrowDown", "ArrowDown", kAlt, true},
      {"Alt+End", "End", "End", kAlt, true},
      {"an AltGr character", "@", "KeyQ", kCtrl | kAlt, true},
      // Ctrl+C and Ctrl+Break are the show's.
      {"Ctrl+C", "c", "KeyC", kCtrl, true},
      {"Ctrl+C on a layout without Latin letters", "\xD1\x81", "KeyC", kCtrl, true},
      {"Ctrl+Cancel", "Cancel", "Pause", kCtrl, true},
      {"Ctrl+Pause", "Pause", "Pause", kCtrl, true},
      // Reload, full screen, the developer tools.
      {"F5", "F5", "F5", 0, false},
      {"F11", "F11", "F11", 0, false},
      {"F12", "F12", "F12", 0, false},
      {"Alt+F12", "F12", "F12", kAlt, false},
      {"Shift+F5", "F5", "F5", kShift, false},
      // Every other Ctrl shortcut.
      {"Ctrl+R", "r", "KeyR", kCtrl, false},
      {"Ctrl+Shift+C", "C", "KeyC", kCtrl | kShift, false},
      {"Ctrl+Alt+C", "c", "KeyC", kCtrl | kAlt, false},
      {"Ctrl+F10", "F10", "F10", kCtrl, false},
      {"Ctrl+Left", "ArrowLeft", "ArrowLeft", kCtrl, false},
      {"Ctrl+Enter", "Enter", "Enter", kCtrl, false},
      {"Ctrl+[", "[", "BracketLeft", kCtrl, false},
      // Meta with anything.
      {"Meta+Q", "q", "KeyQ", kMeta, false},
      {"Meta+F1", "F1", "F1", kMeta, false},
      // Back, forward, the home page.
      {"Alt+Left", "ArrowLeft", "ArrowLeft", kAlt, false},
      {"Alt+Right", "ArrowRight", "ArrowRight", kAlt, false},
      {"Alt+Home", "Home", "Home", kAlt, false},
  };
  for (const auto& c : cases) {
    const BrowserKeyPress got = Press(c.key, c.code, c.held);
    // Also holds in the rows that are not taken: leaving a press to the browser must not lose the
    // key.
    EXPECT_NE(got.key, "") << c.name;
    EXPECT_EQ(got.take, c.take) << c.name;
    EXPECT_FALSE(got.togglesFullScreen) << c.name;
  }
}

TEST(WebKeys, APressThatGivesNoKeyIsLeftToTheBrowser) {
  for (const char* key : {"Shift", "Dead", "F13", "Pause", "Unidentified", "\xE2\x82\xAC"}) {
    // No modifier is held and no code is given, so there is neither a chord nor a place to fall
    // back on. "Pause" is in the list because it is Break only with Ctrl.
    EXPECT_EQ(Press(key, "", 0), BrowserKeyPress{}) << key;
  }
}

TEST(WebKeys, AltEnterTogglesFullScreenAndTypesNothing) {
  for (const char* code : {"Enter", "NumpadEnter"}) {
    // In order: no key, taken from the browser, full screen toggled.
    EXPECT_EQ(Press("Enter", code, kAlt), (BrowserKeyPress{"", true, true})) << code;
    EXPECT_EQ(Press("Enter", code, kAlt | kShift), (BrowserKeyPress{"", true, true})) << code;
  }
  // With Ctrl or Meta it is a key like any other, left to the browser.
  EXPECT_EQ(Press("Enter", "Enter", kAlt | kCtrl),
            (BrowserKeyPress{ControlKeyCode(ControlKey::kEnter, KeyModifier::kAlt), false, false}));
  // Meta is no PC modifier, so the key is that of Alt and Enter, but a press with Meta stays the
  // browser's.
  EXPECT_EQ(Press("Enter", "Enter", kAlt | kMeta),
            (BrowserKeyPress{ControlKeyCode(ControlKey::kEnter, KeyModifier::kAlt), false, false}));
}

}  // namespace
}  // namespace corvantis
