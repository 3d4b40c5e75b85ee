// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The window's keys: SDL's key presses and typed text as the PC keyboard's
// keys (platform/pc_keyboard.h gives each key's code). Needs no window: the
// events can come from anywhere.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/keyboard.h"

struct SDL_Keysym;

namespace corvantis {

// What a key press gives by itself, before any text it also produces: `key`
// for the keyboard buffer (a control character, ExtendedKey() or BreakKey();
// empty for a press that gives nothing), `ownText`, the character the key
// types alone, lower case, and whether text other than that may take the
// key's place (Right Alt, which is AltGr on many layouts).
struct SdlKeyPress {
  std::string key;
  std::string ownText;
  bool textMayReplace = false;
};

// The key a press gives through its keysym, or nothing where the press
// gives its character through text input alone (letters, digits, AltGr
// characters). Alt+Enter is the host's own and gives nothing.
std::optional<SdlKeyPress> KeyForKeysym(const SDL_Keysym& keysym);

// Alt+Enter: full screen or a window.
bool TogglesFullScreen(const SDL_Keysym& keysym);

// Typed text as code page 437 keys, one per character; characters without a
// code page 437 code, control characters and broken UTF-8 give none.
std::vector<std::string> KeysForText(std::string_view utf8);

// Puts key presses and typed text into the keyboard buffer, each as pressed
// or as a held key's repeat, as SDL's key event says: the text a key types
// comes after its key event and is typed as that event was. A press that
// gives a key of its own (Alt+Q, Ctrl+C, F2) holds it back until the events
// waiting have been read, and text arriving before the next press is that
// press's own and is dropped, so that Alt+Q never types "q" as well. Only
// with Right Alt does different text (AltGr+Q typing "@") win over the key.
class KeyReader {
 public:
  void KeyDown(const SDL_Keysym& keysym, bool repeat, Keyboard& keyboard);
  void TextInput(std::string_view utf8, Keyboard& keyboard);
  // No event waits any more: a key held back goes into the buffer.
  void EventsRead(Keyboard& keyboard);

 private:
  void TypeHeldKey(Keyboard& keyboard);

  // The last press, when it gave a key of its own.
  std::optional<SdlKeyPress> press_;
  std::optional<std::string> heldKey_;
  // Whether the last key event was a held key's repeat.
  KeyStroke stroke_ = KeyStroke::kPress;
};

}  // namespace corvantis
