#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/keyboard.h"
#include "hosts/window/window_host.h"

namespace corvantis {

namespace {

// The PC scan codes of the letters a to z, for Alt+letter.
constexpr std::array<unsigned char, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The scan codes of the editing and arrow keys: alone, with Ctrl, with Alt.
struct NavigationKey {
  SDL_Keycode sym;
  SDL_Keycode keypadSym;  // the same key on the keypad with Num Lock off
  unsigned char plain;
  unsigned char withCtrl;
  unsigned char withAlt;
};
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {SDLK_UP, SDLK_KP_8, 0x48, 0x8D, 0x98},
    {SDLK_DOWN, SDLK_KP_2, 0x50, 0x91, 0xA0},
    {SDLK_LEFT, SDLK_KP_4, 0x4B, 0x73, 0x9B},
    {SDLK_RIGHT, SDLK_KP_6, 0x4D, 0x74, 0x9D},
    {SDLK_HOME, SDLK_KP_7, 0x47, 0x77, 0x97},
    {SDLK_END, SDLK_KP_1, 0x4F, 0x75, 0x9F},
    {SDLK_PAGEUP, SDLK_KP_9, 0x49, 0x84, 0x99},
    {SDLK_PAGEDOWN, SDLK_KP_3, 0x51, 0x76, 0xA1},
    {SDLK_INSERT, SDLK_KP_0, 0x52, 0x92, 0xA2},
    {SDLK_DELETE, SDLK_KP_PERIOD, 0x53, 0x93, 0xA3},
}};

// Code page 437 from 0x80 up, as Unicode code points.
constexpr std::array<char32_t, 128> kUpperHalf = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// The code page 437 code of a character, or 0 where it has none.
unsigned char CodeFor(char32_t character) {
  if (character >= 0x20 && character < 0x7F) return static_cast<unsigned char>(character);
  // The Greek letters that share a code with their Latin look-alikes.
  if (character == 0x03B2) character = 0x00DF;  // beta as sharp s
  if (character == 0x03BC) character = 0x00B5;  // mu as micro sign
  const auto found = std::find(kUpperHalf.begin(), kUpperHalf.end(), character);
  if (found == kUpperHalf.end()) return 0;
  return static_cast<unsigned char>(0x80 + (found - kUpperHalf.begin()));
}

// Decodes one UTF-8 character at `at`, moving past it; U+FFFD for a broken
// sequence, of which one byte is skipped.
char32_t NextCharacter(std::string_view text, std::size_t& at) {
  constexpr char32_t kBroken = 0xFFFD;
  const auto lead = static_cast<unsigned char>(text[at++]);
  if (lead < 0x80) return lead;
  int length = 0;
  char32_t character = 0;
  if ((lead & 0xE0U) == 0xC0U) {
    length = 1;
    character = lead & 0x1FU;
  } else if ((lead & 0xF0U) == 0xE0U) {
    length = 2;
    character = lead & 0x0FU;
  } else if ((lead & 0xF8U) == 0xF0U) {
    length = 3;
    character = lead & 0x07U;
  } else {
    return kBroken;
  }
  if (at + static_cast<std::size_t>(length) > text.size()) return kBroken;
  for (int i = 0; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next & 0xC0U) != 0x80U) return kBroken;
    character = character << 6 | (next & 0x3FU);
  }
  at += static_cast<std::size_t>(length);
  return character;
}

std::string LowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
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

// The text a keycode stands for, as UTF-8, when it is a character.
std::string OwnText(SDL_Keycode sym) {
  if (sym < 0x20 || sym == 0x7F || (sym & SDLK_SCANCODE_MASK) != 0) return {};
  const auto c = static_cast<std::uint32_t>(sym);
  std::string text;
  if (c < 0x80) {
    text += static_cast<char>(c);
  } else if (c < 0x800) {
    text += static_cast<char>(0xC0U | c >> 6);
    text += static_cast<char>(0x80U | (c & 0x3FU));
  } else if (c < 0x10000) {
    text += static_cast<char>(0xE0U | c >> 12);
    text += static_cast<char>(0x80U | (c >> 6 & 0x3FU));
    text += static_cast<char>(0x80U | (c & 0x3FU));
  } else {
    text += static_cast<char>(0xF0U | c >> 18);
    text += static_cast<char>(0x80U | (c >> 12 & 0x3FU));
    text += static_cast<char>(0x80U | (c >> 6 & 0x3FU));
    text += static_cast<char>(0x80U | (c & 0x3FU));
  }
  return LowerCase(text);
}

// F1 to F12, with the usual order of precedence Alt, Ctrl, Shift.
std::optional<KeyPress> FunctionKey(const SDL_Keysym& keysym, bool shift, bool ctrl, bool alt) {
  if (keysym.sym >= SDLK_F1 && keysym.sym <= SDLK_F10) {
    const int index = keysym.sym - SDLK_F1;
    const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return KeyPress{ExtendedKey(static_cast<unsigned char>(base + index)), {}};
  }
  if (keysym.sym == SDLK_F11 || keysym.sym == SDLK_F12) {
    const int index = keysym.sym - SDLK_F11;
    const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return KeyPress{ExtendedKey(static_cast<unsigned char>(base + index)), {}};
  }
  return std::nullopt;
}

std::optional<KeyPress> NavigationKeyFor(const SDL_Keysym& keysym, bool ctrl, bool alt) {
  const bool numLock = (keysym.mod & KMOD_NUM) != 0;
  for (const NavigationKey& key : kNavigationKeys) {
    if (keysym.sym == key.sym || (!numLock && keysym.sym == key.keypadSym)) {
      return KeyPress{ExtendedKey(alt ? key.withAlt : ctrl ? key.withCtrl : key.plain), {}};
    }
  }
  return std::nullopt;
}

// Enter, Esc, Backspace, Tab and Ctrl+Break.
std::optional<KeyPress> ControlKey(const SDL_Keysym& keysym, bool shift, bool ctrl, bool alt) {
  switch (keysym.sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyPress{Character(ctrl ? '\n' : '\r'), {}};
    case SDLK_ESCAPE:
      return KeyPress{alt ? ExtendedKey(0x01) : Character(27), {}};
    case SDLK_BACKSPACE:
      return KeyPress{alt ? ExtendedKey(0x0E) : Character(ctrl ? 127 : 8), {}};
    case SDLK_TAB:
      return KeyPress{shift ? ExtendedKey(0x0F) : Character('\t'), {}};
    case SDLK_PAUSE:
      if (ctrl) return KeyPress{BreakKey(), {}};
      return KeyPress{};
    default:
      return std::nullopt;
  }
}

// Alt or Ctrl with a letter, a digit or another character key.
std::optional<KeyPress> ChordKey(const SDL_Keysym& keysym, bool ctrl, bool alt) {
  if (!ctrl && !alt) return std::nullopt;
  if (const char letter = LetterOf(keysym); letter != 0) {
    const std::string own(1, letter);
    if (alt) {
      return KeyPress{ExtendedKey(kLetterScanCodes[static_cast<std::size_t>(letter - 'a')]), own};
    }
    return KeyPress{Character(letter - 'a' + 1), own};
  }
  if (alt && keysym.sym >= SDLK_0 && keysym.sym <= SDLK_9) {
    // Alt+1 .. Alt+9, Alt+0.
    const int index = keysym.sym == SDLK_0 ? 9 : keysym.sym - SDLK_1;
    return KeyPress{ExtendedKey(static_cast<unsigned char>(0x78 + index)), OwnText(keysym.sym)};
  }
  if (ctrl && !alt) {
    switch (keysym.sym) {
      case SDLK_LEFTBRACKET:
        return KeyPress{Character(27), "["};
      case SDLK_BACKSLASH:
        return KeyPress{Character(28), "\\"};
      case SDLK_RIGHTBRACKET:
        return KeyPress{Character(29), "]"};
      default:
        break;
    }
  }
  // Nothing of its own; the character the key would type alone is held back
  // too, while a different one (AltGr on many layouts) still comes through.
  return KeyPress{{}, OwnText(keysym.sym)};
}

}  // namespace

bool TogglesFullScreen(const SDL_Keysym& keysym) {
  return (keysym.sym == SDLK_RETURN || keysym.sym == SDLK_KP_ENTER) && (keysym.mod & KMOD_ALT) != 0;
}

std::optional<KeyPress> KeyForKeysym(const SDL_Keysym& keysym) {
  if (TogglesFullScreen(keysym)) return KeyPress{};
  const bool shift = (keysym.mod & KMOD_SHIFT) != 0;
  const bool ctrl = (keysym.mod & KMOD_CTRL) != 0;
  const bool alt = (keysym.mod & KMOD_ALT) != 0;
  if (auto key = FunctionKey(keysym, shift, ctrl, alt)) return key;
  if (auto key = NavigationKeyFor(keysym, ctrl, alt)) return key;
  if (auto key = ControlKey(keysym, shift, ctrl, alt)) return key;
  std::optional<KeyPress> chord = ChordKey(keysym, ctrl, alt);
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
    const unsigned char code = CodeFor(NextCharacter(utf8, at));
    if (code != 0) keys.push_back(Character(code));
  }
  return keys;
}

void KeyReader::KeyDown(const SDL_Keysym& keysym, Keyboard& keyboard) {
  TypeHeldKey(keyboard);
  press_ = KeyForKeysym(keysym);
  if (press_) heldKey_ = press_->key;
}

void KeyReader::TextInput(std::string_view utf8, Keyboard& keyboard) {
  if (press_) {
    if (!press_->textMayReplace || LowerCase(utf8) == press_->ownText) {
      // Text of a press that gave a key of its own: the key stands.
      TypeHeldKey(keyboard);
      return;
    }
    // AltGr's character: typed in place of the key.
    heldKey_.reset();
    press_.reset();
  }
  for (std::string& key : KeysForText(utf8)) keyboard.Type(std::move(key));
}

void KeyReader::EventsRead(Keyboard& keyboard) { TypeHeldKey(keyboard); }

void KeyReader::TypeHeldKey(Keyboard& keyboard) {
  if (!heldKey_) return;
  if (!heldKey_->empty()) keyboard.Type(std::move(*heldKey_));
  heldKey_.reset();
}

}  // namespace corvantis
