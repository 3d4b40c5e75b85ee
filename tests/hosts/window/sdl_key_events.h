// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Key events as SDL delivers them to the window host, and the keys the
// host's key reader makes of them.

#include <SDL.h>

#include <string>
#include <vector>

#include "hosts/window/window_keys.h"
#include "platform/keyboard.h"

namespace corvantis::testing_keys {

// One event as SDL delivers it: a key press (SDL_KEYDOWN, a held key's
// repeat where `repeat`), typed text, or the end of the events waiting.
struct Event {
  enum Kind { kPress, kText, kEnd } kind;
  SDL_Keycode sym = 0;
  Uint16 mod = 0;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  std::string text;
  bool repeat = false;
};

inline Event Press(SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                   SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN) {
  return {Event::kPress, sym, mod, scancode, {}};
}
inline Event Repeat(SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  return {Event::kPress, sym, mod, SDL_SCANCODE_UNKNOWN, {}, true};
}
inline Event Text(std::string text) {
  return {Event::kText, 0, 0, SDL_SCANCODE_UNKNOWN, std::move(text)};
}
inline Event End() { return {Event::kEnd, 0, 0, SDL_SCANCODE_UNKNOWN, {}}; }

// Hands the events to a key reader that types into `keyboard`.
inline void FeedEvents(const std::vector<Event>& events, Keyboard& keyboard) {
  KeyReader reader;
  for (const Event& event : events) {
    if (event.kind == Event::kPress) {
      SDL_Keysym keysym{};
      keysym.sym = event.sym;
      keysym.mod = event.mod;
      keysym.scancode = event.scancode;
      reader.KeyDown(keysym, event.repeat, keyboard);
    } else if (event.kind == Event::kText) {
      reader.TextInput(event.text, keyboard);
    } else {
      reader.EventsRead(keyboard);
    }
  }
  reader.EventsRead(keyboard);
}

// The keys a sequence of events types, in order.
inline std::vector<std::string> ReadEvents(const std::vector<Event>& events) {
  Keyboard keyboard;
  FeedEvents(events, keyboard);
  std::vector<std::string> keys;
  for (std::string key = keyboard.Take(); !key.empty(); key = keyboard.Take()) keys.push_back(key);
  return keys;
}

}  // namespace corvantis::testing_keys
