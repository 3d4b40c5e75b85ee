// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/window_keys.h"

#include <SDL.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii_case.h"
#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "platform/utf8.h"

namespace corvantis {

namespace {

// The editing and arrow keys, and the same keys on the keypad with Num Lock
// off.
struct NavigationKey {
  SDL_Keycode sym;
  SDL_Keycode keypadSym;
  EditingKey key;
};
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {SDLK_UP, SDLK_KP_8, EditingKey::kUp},
    {SDLK_DOWN, SDLK_KP_2, EditingKey::kDown},
    {SDLK_LEFT, SDLK_KP_4, EditingKey::kLeft},
    {SDLK_RIGHT, SDLK_KP_6, EditingKey::kRight},
    {SDLK_HOME, SDLK_KP_7, EditingKey::kHome},
    {SDLK_END, SDLK_KP_1, EditingKey::kEnd},
    {SDLK_PAGEUP, SDLK_KP_9, EditingKey::kPageUp},
    {SDLK_PAGEDOWN, SDLK_KP_3, EditingKey::kPageDown},
    {SDLK_INSERT, SDLK_KP_0, EditingKey::kInsert},
    {SDLK_DELETE, SDLK_KP_PERIOD, EditingKey::kDelete},
}};

// The code page 437 code of a character, or 0 where it has none.
unsigned char CodeFor(char32_t character) {
  const int code = Cp437FromUnicode(character);
  return code < 0 ? 0 : static_cast<unsigned char>(code);
}

std::string Character(int code) { return std::string(1, static_cast<char>(code)); }

// The letter a to z of a key: from the layout's keycode, else (a layout
// without Latin letters) from the key's place on the keyboard; 0 for others.
char LetterOf(const SDL_Keysym& keysym) {
  if (keysym.sym >= SDLK_a && keysym.sym <= SDLK_z) return static_cast<char>(keysym.sym);
  if (keysym.scancode >= SDL_SCANCODE_A && keysym.scancode <= SDL_SCANCODE_Z) {
    return static_cast<char>('a' + (keysym.scancode - SDL_SCANCODE_A));
  }
  return 0;
}

// The text a keycode stands for, as UTF-8, when it is a character: SDL's
// keycode of a character key is its code point.
std::string OwnText(SDL_Keycode sym) {
  if (sym < 0x20 || sym == 0x7F || (sym & SDLK_SCANCODE_MASK) != 0) return {};
  std::string text;
  AppendUtf8(text, static_cast<char32_t>(sym));
  return AsciiLowerCase(text);
}

// The key's own ASCII character, lower case, or 0 where it has none.
char AsciiOf(SDL_Keycode sym) {
  if (sym < 0x20 || sym >= 0x7F) return 0;
  return AsciiLowerCase(static_cast<char>(sym));
}

std::optional<SdlKeyPress> FunctionKey(const SDL_Keysym& keysym, KeyModifier modifier) {
  if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F12) {
    return SdlKeyPress{FunctionKeyCode(keysym.sym - SDLK_F1 + 1, modifier), {}};
  }
  return std::nullopt;
}

std::optional<SdlKeyPress> NavigationKeyFor(const SDL_Keysym& keysym, KeyModifier modifier) {
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  for (const NavigationKey& key : kNavigationKeys) {
    if (keysym.sym == key.sym || (!numLock && keysym.sym == key.keypadSym)) {
      return SdlKeyPress{EditingKeyCode(key.key, modifier), {}};
    }
  }
  return std::nullopt;
}

// Enter, Esc, Backspace, Tab and Ctrl+Break.
std::optional<SdlKeyPress> ControlKeyFor(const SDL_Keysym& keysym, KeyModifier modifier) {
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return SdlKeyPress{ControlKeyCode(ControlKey::kEnter, modifier), {}};
    case SDLK_ESCAPE:
      return SdlKeyPress{ControlKeyCode(ControlKey::kEscape, modifier), {}};
    case SDLK_BACKSPACE:
      return SdlKeyPress{ControlKeyCode(ControlKey::kBackspace, modifier), {}};
    case SDLK_TAB:
      return SdlKeyPress{ControlKeyCode(ControlKey::kTab, modifier), {}};
    case SDLK_PAUSE:
      if (modifier == KeyModifier::kCtrl) return SdlKeyPress{BreakKey(), {}};
      return SdlKeyPress{};
    default:
      return std::nullopt;
  }
}

// Alt or Ctrl with a letter, a digit or another character key.
std::optional<SdlKeyPress> ChordKey(const SDL_Keysym& keysym, KeyModifier modifier) {
  if (modifier != KeyModifier::kCtrl && modifier != KeyModifier::kAlt) return std::nullopt;
  // A letter counts by its place on the keyboard where the layout has no
  // Latin letters.
  const char letter = LetterOf(keysym);
  const char character = letter != 0 ? letter : AsciiOf(keysym.sym);
  std::string code = modifier == KeyModifier::kAlt ? AltCharacterKeyCode(character)
                                                   : CtrlCharacterKeyCode(character);
  if (!code.empty()) {
    return SdlKeyPress{std::move(code), letter != 0 ? std::string(1, letter) : OwnText(keysym.sym)};
  }
  // Nothing of its own; the character the key would type alone is held back
  // too, while a different one (AltGr on many layouts) still comes through.
  return SdlKeyPress{{}, OwnText(keysym.sym)};
}

}  // namespace

bool TogglesFullScreen(const SDL_Keysym& keysym) {
  return (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) && (keysym.mod & KMOD_ALT) != 0;
}

std::optional<SdlKeyPress> KeyForKeysym(const SDL_Keysym& keysym) {
  if (TogglesFullScreen(keysym)) return SdlKeyPress{};
  const KeyModifier modifier = StrongestModifier(
      (keysym.mod & KMOD_SHIFT) != 0, (keysym.mod & KMOD_CTRL) != 0, (keysym.mod & KMOD_ALT) != 0);
  if (auto key = FunctionKey(keysym, modifier)) return key;
  if (auto key = NavigationKeyFor(keysym, modifier)) return key;
  if (auto key = ControlKeyFor(keysym, modifier)) return key;
  std::optional<SdlKeyPress> chord = ChordKey(keysym, modifier);
  // Right Alt alone may be AltGr, whose characters are text of their own.
  if (chord) {
    chord->textMayReplace = (keysym.mod & (KMOD_RALT | KMOD_LALT | KMOD_CTRL)) == KMOD_RALT;
  }
  return chord;
}

std::vector<std::string> KeysForText(std::string_view utf8) {
  std::vector<std::string> keys;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const unsigned char code = CodeFor(NextUtf8Character(utf8, at));
    if (code != 0) keys.push_back(Character(code));
  }
  return keys;
}

void KeyReader::KeyDown(const SDL_Keysym& keysym, bool repeat, Keyboard& keyboard) {
  TypeHeldKey(keyboard);
  stroke_ = repeat ? KeyStroke::kRepeat : KeyStroke::kPress;
  press_ = KeyForKeysym(keysym);
  if (press_) heldKey_ = press_->key;
}

void KeyReader::TextInput(std::string_view utf8, Keyboard& keyboard) {
  if (press_) {
    if (!press_->textMayReplace || AsciiLowerCase(utf8) == press_->ownText) {
      // Text of a press that gave a key of its own: the key stands.
      TypeHeldKey(keyboard);
      return;
    }
    // AltGr's character: typed in place of the key.
    heldKey_.reset();
    press_.reset();
  }
  for (std::string& key : KeysForText(utf8)) keyboard.Type(std::move(key), stroke_);
}

void KeyReader::EventsRead(Keyboard& keyboard) { TypeHeldKey(keyboard); }

void KeyReader::TypeHeldKey(Keyboard& keyboard) {
  if (!heldKey_) return;
  if (!heldKey_->empty()) keyboard.Type(std::move(*heldKey_), stroke_);
  heldKey_.reset();
}

}  // namespace corvantis
