// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window's key mapping over any run of key presses, typed text and ends
// of event batches, as SDL delivers them.
//
// The input is read as events: a byte chooses the kind, then the keysym
// (a keycode from a table of the keys that matter, or any 32 bits; any
// modifiers; any scancode) or the text (any bytes, as long as SDL's text
// events). Checked:
// - every key in the buffer is a character (one non-zero byte), an extended
//   key (a zero byte and a scan code) or Ctrl+Break;
// - F, S and Q in either case come only from typed text holding that letter,
//   never from a key press alone;
// - text that follows a press giving a key of its own (Alt+Q, Ctrl+S) types
//   nothing, unless the press may be AltGr's.

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/targets/fuzz_support.h"
#include "hosts/window/window_keys.h"
#include "platform/keyboard.h"

namespace corvantis::fuzz {
namespace {

constexpr std::array<SDL_Keycode, 48> kKeycodes = {
    SDLK_a,         SDLK_f,
    SDLK_q,         SDLK_s,
    SDLK_z,         SDLK_0,
    SDLK_2,         SDLK_6,
    SDLK_9,         SDLK_SPACE,
    SDLK_MINUS,     SDLK_LEFTBRACKET,
    SDLK_BACKSLASH, SDLK_RIGHTBRACKET,
    SDLK_SEMICOLON, SDLK_BACKQUOTE,
    SDLK_RETURN,    SDLK_KP_ENTER,
    SDLK_ESCAPE,    SDLK_BACKSPACE,
    SDLK_TAB,       SDLK_PAUSE,
    SDLK_F1,        SDLK_F2,
    SDLK_F12,       SDLK_F13,
    SDLK_UP,        SDLK_DOWN,
    SDLK_LEFT,      SDLK_RIGHT,
    SDLK_HOME,      SDLK_END,
    SDLK_PAGEUP,    SDLK_PAGEDOWN,
    SDLK_INSERT,    SDLK_DELETE,
    SDLK_KP_0,      SDLK_KP_8,
    SDLK_KP_PERIOD, SDLK_LSHIFT,
    SDLK_RALT,      SDLK_LCTRL,
    SDLK_CAPSLOCK,  0xE9 /* e acute */,
    0x3C0 /* pi */, 0x1F600 /* an emoji */,
    SDLK_UNKNOWN,   SDLK_DELETE - 1,
};

constexpr std::array<std::uint16_t, 10> kModifiers = {
    KMOD_NONE,
    KMOD_LSHIFT,
    KMOD_LCTRL,
    KMOD_RCTRL,
    KMOD_LALT,
    KMOD_RALT,
    KMOD_NUM,
    KMOD_CAPS,
    KMOD_LCTRL | KMOD_LALT,
    KMOD_RALT | KMOD_LSHIFT,
};

bool IsShowKey(const std::string& key) {
  return key.size() == 1 && std::string_view("FfSsQq").find(key[0]) != std::string_view::npos;
}

bool WellFormed(const std::string& key) {
  if (key.size() == 1) return key[0] != '\0';
  return key.size() == 2 && key[0] == '\0';
}

SDL_Keysym SomeKeysym(Input& input) {
  SDL_Keysym keysym{};
  const std::uint8_t how = input.Byte();
  keysym.sym = (how & 1) != 0 ? static_cast<SDL_Keycode>(input.Bits32())
                              : kKeycodes[input.Below(kKeycodes.size())];
  keysym.mod = (how & 2) != 0 ? static_cast<std::uint16_t>(input.Bits32())
                              : kModifiers[input.Below(kModifiers.size())];
  keysym.scancode = (how & 4) != 0 ? static_cast<SDL_Scancode>(input.Bits32() % SDL_NUM_SCANCODES)
                                   : static_cast<SDL_Scancode>(input.Below(SDL_SCANCODE_Z + 1));
  return keysym;
}

std::size_t CountShowLetters(std::string_view text, char letter) {
  std::size_t count = 0;
  for (const char c : text) count += c == letter ? 1 : 0;
  return count;
}

// Takes what the buffer holds, checking each key.
void Drain(Keyboard& keyboard, std::vector<std::string>& typed) {
  for (std::string key = keyboard.Take(); !key.empty(); key = keyboard.Take()) {
    if (!WellFormed(key)) Fail("a malformed key " + Printable(key));
    typed.push_back(std::move(key));
  }
}

}  // namespace
}  // namespace corvantis::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvantis;
  using namespace corvantis::fuzz;
  Input input(data, size);
  KeyReader reader;
  Keyboard keyboard;
  std::vector<std::string> typed;
  std::string allText;
  // The key of the press before, when it gave one of its own that text
  // cannot replace.
  std::optional<std::string> pressKey;
  while (!input.Empty()) {
    switch (input.Below(3)) {
      case 0: {
        const SDL_Keysym keysym = SomeKeysym(input);
        const std::optional<SdlKeyPress> press = KeyForKeysym(keysym);
        if (press) {
          if (IsShowKey(press->key)) Fail("a key press gave " + press->key);
          if (!press->key.empty() && !WellFormed(press->key)) {
            Fail("a key press gave the malformed " + Printable(press->key));
          }
        }
        reader.KeyDown(keysym, false, keyboard);
        pressKey.reset();
        if (press && !press->key.empty() && !press->textMayReplace) pressKey = press->key;
        break;
      }
      case 1: {
        const std::string_view text = input.Bytes(input.Below(33));
        allText += text;
        const std::vector<std::string> keys = KeysForText(text);
        for (const std::string& key : keys) {
          if (key.size() != 1 || key[0] == '\0') Fail("text gave the key " + Printable(key));
        }
        for (const char letter : std::string_view("FfSsQq")) {
          std::size_t given = 0;
          for (const std::string& key : keys) given += key[0] == letter ? 1 : 0;
          if (given > CountShowLetters(text, letter)) {
            Fail(std::string("the text ") + Printable(text) + " gave the key " + letter);
          }
        }
        Drain(keyboard, typed);
        reader.TextInput(text, keyboard);
        if (pressKey) {
          // At most the press's own key, held back until now; nothing of the text.
          std::vector<std::string> now;
          Drain(keyboard, now);
          for (const std::string& key : now) {
            if (key != *pressKey) {
              Fail("the text " + Printable(text) + " after the key " + Printable(*pressKey) +
                   " typed " + Printable(key));
            }
          }
          typed.insert(typed.end(), now.begin(), now.end());
        }
        pressKey.reset();
        break;
      }
      default:
        reader.EventsRead(keyboard);
        pressKey.reset();
        break;
    }
    Drain(keyboard, typed);
  }
  reader.EventsRead(keyboard);
  Drain(keyboard, typed);
  for (const char letter : std::string_view("FfSsQq")) {
    std::size_t given = 0;
    for (const std::string& key : typed) given += key == std::string(1, letter) ? 1 : 0;
    if (given > CountShowLetters(allText, letter)) {
      Fail(std::string("more keys ") + letter + " than typed");
    }
  }
  return 0;
}
