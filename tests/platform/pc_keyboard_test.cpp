// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>
#include <iconv.h>
#include <linux/input-event-codes.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "platform/keyboard.h"

namespace corvantis {
namespace {

// The C library's own CP437 converter: the code page from an independent
// source.
char32_t UnicodeOfCp437(unsigned char code) {
  iconv_t convert = iconv_open("UTF-32LE", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(code)};
  std::array<unsigned char, 4> out{};
  char* inAt = in;
  auto* outAt = reinterpret_cast<char*>(out.data());
  std::size_t inLeft = 1;
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  if (result == static_cast<std::size_t>(-1)) return 0;
  return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
         static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(Cp437FromUnicode, AgreesWithTheCLibraryOnEveryPrintableCode) {
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;  // a control character, not a key of its own
    const char32_t unicode = UnicodeOfCp437(static_cast<unsigned char>(code));
    ASSERT_NE(unicode, 0U) << "the C library has no CP437";
    EXPECT_EQ(Cp437FromUnicode(unicode), code)
        << std::hex << "U+" << static_cast<std::uint32_t>(unicode);
  }
}

// Every character, checked against the same converter: a character the code
// page has gives its code, a look-alike the code of its glyph, and every
// other character, control characters included, none.
TEST(Cp437FromUnicode, GivesACodeForTheCodePagesCharactersAndTheirLookAlikesOnly) {
  std::map<char32_t, int> expected;
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code != 0x7F) expected[UnicodeOfCp437(static_cast<unsigned char>(code))] = code;
  }
  ASSERT_EQ(expected.size(), 0xFFU - 0x20U) << "the C library has no CP437, or one with doubles";
  expected[U'\u03B2'] = 0xE1;  // Greek beta, for the sharp s
  expected[U'\u03BC'] = 0xE6;  // Greek mu, for the micro sign
  expected[U'\u2126'] = 0xEA;  // the ohm sign, for Omega
  int wrong = 0;
  for (char32_t unicode = 0; unicode <= 0x10FFFF; ++unicode) {
    const auto found = expected.find(unicode);
    const int code = found != expected.end() ? found->second : -1;
    if (Cp437FromUnicode(unicode) != code && ++wrong <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<std::uint32_t>(unicode) << std::dec
                    << " gives " << Cp437FromUnicode(unicode) << ", not " << code;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(Cp437FromUnicode, TakesLookAlikesAndRefusesTheRest) {
  struct Case {
    char32_t unicode;
    int code;
  };
  for (const Case& c :
       {Case{U'\u03B2', 0xE1}, Case{U'\u03BC', 0xE6}, Case{U'\u2126', 0xEA}, Case{U'\u20AC', -1},
        Case{U'\t', -1}, Case{U'\x7F', -1}, Case{U'\U0001F600', -1}}) {
    EXPECT_EQ(Cp437FromUnicode(c.unicode), c.code)
        << std::hex << "U+" << static_cast<std::uint32_t>(c.unicode);
  }
}

TEST(StrongestModifier, AltBeforeCtrlBeforeShift) {
  EXPECT_EQ(StrongestModifier(true, true, true), KeyModifier::kAlt);
  EXPECT_EQ(StrongestModifier(true, true, false), KeyModifier::kCtrl);
  EXPECT_EQ(StrongestModifier(true, false, false), KeyModifier::kShift);
  EXPECT_EQ(StrongestModifier(false, false, false), KeyModifier::kNone);
}

TEST(FunctionKeyCode, OnlyTwelveKeys) {
  EXPECT_EQ(FunctionKeyCode(0, KeyModifier::kNone), "");
  EXPECT_EQ(FunctionKeyCode(13, KeyModifier::kNone), "");
  EXPECT_EQ(FunctionKeyCode(10, KeyModifier::kNone), ExtendedKey(0x44));
  EXPECT_EQ(FunctionKeyCode(11, KeyModifier::kNone), ExtendedKey(0x85));
}

// ---- The codes of the keys, every one -------------------------------------------

std::string Ext(unsigned char code) { return ExtendedKey(code); }
std::string Char(int code) { return std::string(1, static_cast<char>(code)); }

// A code as a failure shows it.
std::string Shown(const std::string& code) {
  char text[16];
  if (code.size() == 2 && code[0] == '\0') {
    std::snprintf(text, sizeof text, "ext 0x%02X", static_cast<unsigned char>(code[1]));
  } else if (code.size() == 1) {
    std::snprintf(text, sizeof text, "char 0x%02X", static_cast<unsigned char>(code[0]));
  } else {
    return code.empty() ? "nothing" : "bytes";
  }
  return text;
}

struct ModifierName {
  KeyModifier modifier;
  const char* prefix;
};
constexpr std::array<ModifierName, 4> kModifiers = {{
    {KeyModifier::kNone, ""},
    {KeyModifier::kShift, "Shift+"},
    {KeyModifier::kCtrl, "Ctrl+"},
    {KeyModifier::kAlt, "Alt+"},
}};

constexpr std::array<const char*, 10> kEditingNames = {
    "Up", "Down", "Left", "Right", "Home", "End", "PageUp", "PageDown", "Insert", "Delete"};
constexpr std::array<const char*, 4> kControlNames = {"Enter", "Escape", "Backspace", "Tab"};

std::string CharacterName(char c) {
  if (c == ' ') return "Space";
  if (c >= 0x21 && c < 0x7F) return std::string(1, c);
  char text[8];
  std::snprintf(text, sizeof text, "\\x%02X", static_cast<unsigned char>(c));
  return text;
}

// The code of every key the table takes, with every modifier, by the key's
// name ("Ctrl+PageUp", "Alt+q"); keys that give nothing are left out. Letters
// in upper case are left to the test of their own below.
std::map<std::string, std::string> TheTable() {
  std::map<std::string, std::string> table;
  const auto add = [&](const std::string& name, const std::string& code) {
    if (!code.empty()) table[name] = code;
  };
  for (const ModifierName& m : kModifiers) {
    for (std::size_t key = 0; key < kEditingNames.size(); ++key) {
      add(m.prefix + std::string(kEditingNames[key]),
          EditingKeyCode(static_cast<EditingKey>(key), m.modifier));
    }
    for (int number = 1; number <= 12; ++number) {
      add(m.prefix + std::string("F") + std::to_string(number),
          FunctionKeyCode(number, m.modifier));
    }
    for (std::size_t key = 0; key < kControlNames.size(); ++key) {
      add(m.prefix + std::string(kControlNames[key]),
          ControlKeyCode(static_cast<ControlKey>(key), m.modifier));
    }
  }
  for (int i = -128; i < 128; ++i) {
    const auto c = static_cast<char>(i);
    if (c >= 'A' && c <= 'Z') continue;
    add("Alt+" + CharacterName(c), AltCharacterKeyCode(c));
    add("Ctrl+" + CharacterName(c), CtrlCharacterKeyCode(c));
  }
  return table;
}

// The table as the PC's keyboard and BIOS give it. Where a key's code is
// its scan code, the scan code comes from the kernel's key numbers, which
// are the PC's scan codes for the keys of the main block, the function keys
// F1 to F10 and the keypad; the grey editing keys give the scan codes of the
// keypad keys they double. The other extended codes are the BIOS's own.
std::map<std::string, std::string> ThePcsTable() {
  std::map<std::string, std::string> table = {
      // The editing keys; with Shift, the same codes.
      {"Up", Ext(KEY_KP8)},
      {"Down", Ext(KEY_KP2)},
      {"Left", Ext(KEY_KP4)},
      {"Right", Ext(KEY_KP6)},
      {"Home", Ext(KEY_KP7)},
      {"End", Ext(KEY_KP1)},
      {"PageUp", Ext(KEY_KP9)},
      {"PageDown", Ext(KEY_KP3)},
      {"Insert", Ext(KEY_KP0)},
      {"Delete", Ext(KEY_KPDOT)},
      {"Ctrl+Up", Ext(0x8D)},
      {"Ctrl+Down", Ext(0x91)},
      {"Ctrl+Left", Ext(0x73)},
      {"Ctrl+Right", Ext(0x74)},
      {"Ctrl+Home", Ext(0x77)},
      {"Ctrl+End", Ext(0x75)},
      {"Ctrl+PageUp", Ext(0x84)},
      {"Ctrl+PageDown", Ext(0x76)},
      {"Ctrl+Insert", Ext(0x92)},
      {"Ctrl+Delete", Ext(0x93)},
      {"Alt+Up", Ext(0x98)},
      {"Alt+Down", Ext(0xA0)},
      {"Alt+Left", Ext(0x9B)},
      {"Alt+Right", Ext(0x9D)},
      {"Alt+Home", Ext(0x97)},
      {"Alt+End", Ext(0x9F)},
      {"Alt+PageUp", Ext(0x99)},
      {"Alt+PageDown", Ext(0xA1)},
      {"Alt+Insert", Ext(0xA2)},
      {"Alt+Delete", Ext(0xA3)},
      // The function keys.
      {"F1", Ext(KEY_F1)},
      {"F2", Ext(KEY_F2)},
      {"F3", Ext(KEY_F3)},
      {"F4", Ext(KEY_F4)},
      {"F5", Ext(KEY_F5)},
      {"F6", Ext(KEY_F6)},
      {"F7", Ext(KEY_F7)},
      {"F8", Ext(KEY_F8)},
      {"F9", Ext(KEY_F9)},
      {"F10", Ext(KEY_F10)},
      {"F11", Ext(0x85)},
      {"F12", Ext(0x86)},
      {"Shift+F1", Ext(0x54)},
      {"Shift+F2", Ext(0x55)},
      {"Shift+F3", Ext(0x56)},
      {"Shift+F4", Ext(0x57)},
      {"Shift+F5", Ext(0x58)},
      {"Shift+F6", Ext(0x59)},
      {"Shift+F7", Ext(0x5A)},
      {"Shift+F8", Ext(0x5B)},
      {"Shift+F9", Ext(0x5C)},
      {"Shift+F10", Ext(0x5D)},
      {"Shift+F11", Ext(0x87)},
      {"Shift+F12", Ext(0x88)},
      {"Ctrl+F1", Ext(0x5E)},
      {"Ctrl+F2", Ext(0x5F)},
      {"Ctrl+F3", Ext(0x60)},
      {"Ctrl+F4", Ext(0x61)},
      {"Ctrl+F5", Ext(0x62)},
      {"Ctrl+F6", Ext(0x63)},
      {"Ctrl+F7", Ext(0x64)},
      {"Ctrl+F8", Ext(0x65)},
      {"Ctrl+F9", Ext(0x66)},
      {"Ctrl+F10", Ext(0x67)},
      {"Ctrl+F11", Ext(0x89)},
      {"Ctrl+F12", Ext(0x8A)},
      {"Alt+F1", Ext(0x68)},
      {"Alt+F2", Ext(0x69)},
      {"Alt+F3", Ext(0x6A)},
      {"Alt+F4", Ext(0x6B)},
      {"Alt+F5", Ext(0x6C)},
      {"Alt+F6", Ext(0x6D)},
      {"Alt+F7", Ext(0x6E)},
      {"Alt+F8", Ext(0x6F)},
      {"Alt+F9", Ext(0x70)},
      {"Alt+F10", Ext(0x71)},
      {"Alt+F11", Ext(0x8B)},
      {"Alt+F12", Ext(0x8C)},
      // The keys with a character of their own.
      {"Enter", Char('\r')},
      {"Shift+Enter", Char('\r')},
      {"Ctrl+Enter", Char('\n')},
      {"Alt+Enter", Ext(KEY_ENTER)},
      {"Escape", Char(0x1B)},
      {"Shift+Escape", Char(0x1B)},
      {"Ctrl+Escape", Char(0x1B)},
      {"Alt+Escape", Ext(KEY_ESC)},
      {"Backspace", Char('\b')},
      {"Shift+Backspace", Char('\b')},
      {"Ctrl+Backspace", Char(0x7F)},
      {"Alt+Backspace", Ext(KEY_BACKSPACE)},
      {"Tab", Char('\t')},
      {"Shift+Tab", Ext(KEY_TAB)},
      {"Ctrl+Tab", Ext(0x94)},
      {"Alt+Tab", Ext(0xA5)},
      // Alt with the other keys of the main block: the top row's codes are
      // the BIOS's, the rest the keys' scan codes; the space bar stays a
      // space.
      {"Alt+1", Ext(0x78)},
      {"Alt+2", Ext(0x79)},
      {"Alt+3", Ext(0x7A)},
      {"Alt+4", Ext(0x7B)},
      {"Alt+5", Ext(0x7C)},
      {"Alt+6", Ext(0x7D)},
      {"Alt+7", Ext(0x7E)},
      {"Alt+8", Ext(0x7F)},
      {"Alt+9", Ext(0x80)},
      {"Alt+0", Ext(0x81)},
      {"Alt+-", Ext(0x82)},
      {"Alt+=", Ext(0x83)},
      {"Alt+[", Ext(KEY_LEFTBRACE)},
      {"Alt+]", Ext(KEY_RIGHTBRACE)},
      {"Alt+;", Ext(KEY_SEMICOLON)},
      {"Alt+'", Ext(KEY_APOSTROPHE)},
      {"Alt+`", Ext(KEY_GRAVE)},
      {"Alt+\\", Ext(KEY_BACKSLASH)},
      {"Alt+,", Ext(KEY_COMMA)},
      {"Alt+.", Ext(KEY_DOT)},
      {"Alt+/", Ext(KEY_SLASH)},
      {"Alt+Space", Char(' ')},
      // Ctrl with punctuation: the control characters of the ASCII column
      // the key's character is in, and for Ctrl+2 the null character.
      {"Ctrl+[", Char(0x1B)},
      {"Ctrl+\\", Char(0x1C)},
      {"Ctrl+]", Char(0x1D)},
      {"Ctrl+6", Char(0x1E)},
      {"Ctrl+^", Char(0x1E)},
      {"Ctrl+-", Char(0x1F)},
      {"Ctrl+_", Char(0x1F)},
      {"Ctrl+2", Ext(0x03)},
      {"Ctrl+@", Ext(0x03)},
  };
  // Alt with a letter: the letter key's scan code; Ctrl: its control
  // character.
  constexpr std::array<unsigned char, 26> kLetterKeys = {
      KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
      KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
  for (std::size_t i = 0; i < kLetterKeys.size(); ++i) {
    const std::string letter(1, static_cast<char>('a' + i));
    table["Alt+" + letter] = Ext(kLetterKeys[i]);
    table["Ctrl+" + letter] = Char(letter[0] & 0x1F);
  }
  // With Shift, the editing keys give their plain codes.
  for (const char* key : kEditingNames) table[std::string("Shift+") + key] = table[key];
  return table;
}

TEST(PcKeyboardTable, EveryKeyWithEveryModifierGivesThePcsCode) {
  const std::map<std::string, std::string> table = TheTable();
  const std::map<std::string, std::string> expected = ThePcsTable();
  for (const auto& [key, code] : expected) {
    const auto found = table.find(key);
    EXPECT_EQ(found != table.end() ? Shown(found->second) : "nothing", Shown(code)) << key;
  }
  for (const auto& [key, code] : table) {
    EXPECT_TRUE(expected.contains(key)) << key << " gives " << Shown(code) << ", on a PC nothing";
  }
}

TEST(PcKeyboardTable, ALettersCaseMakesNoDifference) {
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const auto upper = static_cast<char>(letter - 'a' + 'A');
    EXPECT_EQ(AltCharacterKeyCode(upper), AltCharacterKeyCode(letter)) << letter;
    EXPECT_EQ(CtrlCharacterKeyCode(upper), CtrlCharacterKeyCode(letter)) << letter;
  }
}

}  // namespace
}  // namespace corvantis
