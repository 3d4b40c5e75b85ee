// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace corvantis {

// How a key came into the buffer: pressed, repeated by the keyboard while it
// is held, or from a keyboard that marks no repeats (a terminal's, which
// sends a held key's bytes again just as for a press).
enum class KeyStroke { kPress, kRepeat, kUnmarked };

// A key as a host has it for the buffer.
struct TypedKey {
  std::string key;
  KeyStroke stroke = KeyStroke::kPress;
};

// The keyboard's type-ahead buffer. Hosts type keys into it as they arrive;
// the program takes them one at a time, oldest first. A key is one
// character, or a zero byte followed by the PC scan code for keys without a
// character code; Ctrl+Break is two zero bytes.
//
// A press is never dropped for a held key's repeats: a repeat gets in only
// where its key does not wait already and fewer than kCapacity keys wait, so
// that a held key's repeats never queue behind each other, while a press
// always gets in, up to kPressLimit keys waiting. An unmarked key counts as
// a press, except where kCapacity keys wait and the same key is among them:
// then it may be a held key's repeat, and is dropped as one (a terminal's
// held key, or a paste of one key again and again, fills the buffer no
// further; a key that differs still gets in).
class Keyboard {
 public:
  // The room for repeats.
  static constexpr std::size_t kCapacity = 15;
  // The room for presses: far more than anyone types while the picture
  // builds up, and a bound on what a flood of input (a paste into a
  // terminal) can make the buffer hold.
  static constexpr std::size_t kPressLimit = 256;

  // Queues a key; false where it is dropped (an empty key, a repeat that
  // finds its key waiting or no room, an unmarked key that finds no room and
  // its key waiting, a press that finds kPressLimit keys).
  bool Type(std::string key, KeyStroke stroke = KeyStroke::kPress);
  // The oldest waiting key, or an empty string when none waits.
  std::string Take();
  std::size_t Waiting() const { return keys_.size(); }
  // Whether a key waits that was pressed (or unmarked), not repeated.
  bool PressWaiting() const { return pressesWaiting_ > 0; }
  void Discard();

 private:
  bool Holds(const std::string& key) const;

  std::deque<TypedKey> keys_;
  std::size_t pressesWaiting_ = 0;
};

// Keys without a character code, as a zero byte and the PC scan code.
std::string ExtendedKey(unsigned char scanCode);
// Ctrl+Break.
std::string BreakKey();

}  // namespace corvantis
