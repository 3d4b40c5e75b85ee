// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace corvantis {

// What the PC keyboard gives for a key: the code that goes into the
// type-ahead buffer. Hosts decode their own events or bytes into the keys
// below and ask here for the code, so that a key gives the same code on
// every screen.

// The PC keyboard gives one code per key and modifier; where several
// modifiers are held, Alt counts before Ctrl before Shift.
enum class KeyModifier { kNone, kShift, kCtrl, kAlt };
KeyModifier StrongestModifier(bool shift, bool ctrl, bool alt);

// The cursor and editing keys. Shift gives the plain code.
enum class EditingKey {
  kUp,
  kDown,
  kLeft,
  kRight,
  kHome,
  kEnd,
  kPageUp,
  kPageDown,
  kInsert,
  kDelete
};
std::string EditingKeyCode(EditingKey key, KeyModifier modifier);

// F1 to F12; empty for any other number.
std::string FunctionKeyCode(int number, KeyModifier modifier);

// The keys that have a character of their own but other codes with
// modifiers.
enum class ControlKey { kEnter, kEscape, kBackspace, kTab };
std::string ControlKeyCode(ControlKey key, KeyModifier modifier);

// Alt with a character key (a letter in either case, a digit, the space bar
// or one of the punctuation keys of the main block); empty where the PC has
// no code.
std::string AltCharacterKeyCode(char character);

// The letter a to z of the key with this PC scan code (which Linux's input
// key codes share for the main block), or 0 where it is no letter key: a
// letter key's place, for layouts without Latin letters.
char LetterOfScanCode(int scanCode);

// Ctrl with a letter in either case or one of [ \ ] 6 - 2 (and their
// shifted forms): its control character, or for Ctrl+2 the PC's null
// character as an extended key; empty for other characters.
std::string CtrlCharacterKeyCode(char character);

// The code page 437 byte of a Unicode character: printable ASCII as itself,
// the upper half from its table and a few look-alikes keyboards produce for
// the same glyphs; -1 for control characters and characters the code page
// does not have.
int Cp437FromUnicode(char32_t codePoint);

}  // namespace corvantis
