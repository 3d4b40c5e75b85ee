// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc_keyboard.h"

#include <array>
#include <cstddef>

#include "platform/ascii_case.h"
#include "platform/keyboard.h"

namespace corvantis {

namespace {

// The PC scan codes of the letters a to z.
constexpr std::array<unsigned char, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// There is no column for Shift because EditingKeyCode answers it from plain. The values are codes
// for ExtendedKey, not characters.
struct EditingCodes {
  unsigned char plain;
  unsigned char ctrl;
  unsigned char alt;
};
// In the order of EditingKey.
constexpr std::array<EditingCodes, 10> kEditingCodes = {{
    {0x48, 0x8D, 0x98},  // Up
    {0x50, 0x91, 0xA0},  // Down
    {0x4B, 0x73, 0x9B},  // Left
    {0x4D, 0x74, 0x9D},  // Right
    {0x47, 0x77, 0x97},  // Home
    {0x4F, 0x75, 0x9F},  // End
    {0x49, 0x84, 0x99},  // Page Up
    {0x51, 0x76, 0xA1},  // Page Down
    {0x52, 0x92, 0xA2},  // Insert
    {0x53, 0x93, 0xA3},  // Delete
}};

// The Unicode characters of code page 437's upper half, 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Alias {
  char32_t codePoint;
  unsigned char code;
};
// Cp437FromUnicode reads these only after kCp437Upper has missed, so an entry here adds a
// character and cannot override one. Each code is the table's own place for the glyph: 0xE1 is
// index 0x61, which holds U+00DF.
constexpr std::array<Alias, 3> kCp437Aliases = {{
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
}};

std::string Character(int code) { return std::string(1, static_cast<char>(code)); }

}  // namespace

KeyModifier StrongestModifier(bool shift, bool ctrl, bool alt) {
  if (alt) return KeyModifier::kAlt;
  if (ctrl) return KeyModifier::kCtrl;
  if (shift) return KeyModifier::kShift;
  return KeyModifier::kNone;
}

std::string EditingKeyCode(EditingKey key, KeyModifier modifier) {
  // The enumerator's value is the row, so kEditingCodes and EditingKey must be reordered or
  // extended together: kHome is 4 and picks the row {0x47, 0x77, 0x97}.
  const EditingCodes& codes = kEditingCodes[static_cast<std::size_t>(key)];
  switch (modifier) {
    case KeyModifier::kCtrl:
      return ExtendedKey(codes.ctrl);
    case KeyModifier::kAlt:
      return ExtendedKey(codes.alt);
    case KeyModifier::kNone:
    case KeyModifier::kShift:
      break;
  }
  return ExtendedKey(codes.plain);
}

std::string FunctionKeyCode(int number, KeyModifier modifier) {
  // F1..F10 and F11..F12 lie in two runs of codes, one run per modifier.
  struct Run {
    // Each is the code of the run's first key; the others follow it one by one.
    int plain, shift, ctrl, alt;
  };
  constexpr Run kLow{0x3B, 0x54, 0x5E, 0x68};
  constexpr Run kHigh{0x85, 0x87, 0x89, 0x8B};
  // Must come before the arithmetic below, which would turn 13 without a modifier into 0x87, the
  // code of Shift+F11.
  if (number < 1 || number > 12) return {};
  const Run& run = number <= 10 ? kLow : kHigh;
  // F5 with Ctrl has index 4 and gives 0x5E + 4 = 0x62; F12 with Alt has index 1 and gives 0x8B +
  // 1 = 0x8C.
  const int index = number <= 10 ? number - 1 : number - 11;
  int base = run.plain;
  switch (modifier) {
    case KeyModifier::kShift:
      base = run.shift;
      break;
    case KeyModifier::kCtrl:
      base = run.ctrl;
      break;
    case KeyModifier::kAlt:
      base = run.alt;
      break;
    case KeyModifier::kNone:
      break;
  }
  return ExtendedKey(static_cast<unsigned char>(base + index));
}

std::string ControlKeyCode(ControlKey key, KeyModifier modifier) {
  const bool alt = modifier == KeyModifier::kAlt;
  const bool ctrl = modifier == KeyModifier::kCtrl;
  const bool shift = modifier == KeyModifier::kShift;
  switch (key) {
    case ControlKey::kEnter:
      // Ctrl turns Enter's carriage return (13) into a line feed (10). Shift changes nothing here,
      // as only Tab looks at it.
      return alt ? ExtendedKey(0x1C) : Character(ctrl ? '\n' : '\r');
    case ControlKey::kEscape:
      return alt ? ExtendedKey(0x01) : Character(27);
    case ControlKey::kBackspace:
      return alt ? ExtendedKey(0x0E) : Character(ctrl ? 127 : 8);
    case ControlKey::kTab:
      if (alt) return ExtendedKey(0xA5);
      if (ctrl) return ExtendedKey(0x94);
      return shift ? ExtendedKey(0x0F) : Character('\t');
  }
  return {};
}

std::string AltCharacterKeyCode(char character) {
  const char c = AsciiLowerCase(character);
  // The space bar keeps its plain character under Alt, so this is the one code here that is not an
  // extended key.
  if (c == ' ') return " ";
  // The range test keeps the index within 0 to 25; 'q' is 16 and gives 0x10.
  if (c >= 'a' && c <= 'z') return ExtendedKey(kLetterScanCodes[static_cast<std::size_t>(c - 'a')]);
  // The digits run from 0x78 for '1' to 0x80 for '9'. '0' comes before '1' in ASCII but follows
  // '9' in the codes (0x81), so it sits in the table below.
  if (c >= '1' && c <= '9') return ExtendedKey(static_cast<unsigned char>(0x78 + c - '1'));
  struct Punctuation {
    char character;
    unsigned char scanCode;
  };
  static constexpr std::array<Punctuation, 12> kPunctuation = {{
      {'0', 0x81},
      {'-', 0x82},
      {'=', 0x83},
      {'[', 0x1A},
      {']', 0x1B},
      {';', 0x27},
      {'\'', 0x28},
      {'`', 0x29},
      {'\\', 0x2B},
      {',', 0x33},
      {'.', 0x34},
      {'/', 0x35},
  }};
  for (const Punctuation& key : kPunctuation) {
    if (key.character == c) return ExtendedKey(key.scanCode);
  }
  // Shifted signs such as '_' or '?' end here too, as the table has only the unshifted characters.
  return {};
}

char LetterOfScanCode(int scanCode) {
  // The codes are not in alphabetical order, so the way back from code to letter is a search: 0x10
  // is found at 16, which is 'q'.
  for (std::size_t i = 0; i < kLetterScanCodes.size(); ++i) {
    if (kLetterScanCodes[i] == scanCode) return static_cast<char>('a' + i);
  }
  return 0;
}

std::string CtrlCharacterKeyCode(char character) {
  const char c = AsciiLowerCase(character);
  // Ctrl+A to Ctrl+Z are 1 to 26, and the cases below carry on from 27. 'c' gives 2 + 1 = 3.
  if (c >= 'a' && c <= 'z') return Character(c - 'a' + 1);
  switch (c) {
    case '[':
      return Character(27);
    case '\\':
      return Character(28);
    case ']':
      return Character(29);
    case '6':
    case '^':
      return Character(30);
    case '-':
    case '_':
      return Character(31);
    case '2':
    case '@':
      return ExtendedKey(0x03);  // the PC's null character
    default:
      return {};
  }
}

int Cp437FromUnicode(char32_t codePoint) {
  // 0x7F is left out and is in neither table, so it ends at -1 like the codes below 0x20.
  if (codePoint >= 0x20 && codePoint < 0x7F) return static_cast<int>(codePoint);
  for (std::size_t i = 0; i < kCp437Upper.size(); ++i) {
    // The index is the byte less 0x80: U+00E9 is found at 2 and gives 0x82.
    if (kCp437Upper[i] == codePoint) return static_cast<int>(0x80 + i);
  }
  for (const Alias& alias : kCp437Aliases) {
    if (alias.codePoint == codePoint) return alias.code;
  }
  return -1;
}

}  // namespace corvantis
