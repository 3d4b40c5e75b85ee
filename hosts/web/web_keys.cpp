// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_keys.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ascii_case.h"
#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "platform/utf8.h"

namespace corvantis {

namespace {

// The editing and arrow keys by the browser's names; the keypad's keys with
// Num Lock off have the same names.
struct NavigationKey {
  std::string_view name;
  EditingKey key;
};
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {"ArrowUp", EditingKey::kUp},
    {"ArrowDown", EditingKey::kDown},
    {"ArrowLeft", EditingKey::kLeft},
    {"ArrowRight", EditingKey::kRight},
    {"Home", EditingKey::kHome},
    {"End", EditingKey::kEnd},
    {"PageUp", EditingKey::kPageUp},
    {"PageDown", EditingKey::kPageDown},
    {"Insert", EditingKey::kInsert},
    {"Delete", EditingKey::kDelete},
}};

struct NamedControlKey {
  std::string_view name;
  ControlKey key;
};
constexpr std::array<NamedControlKey, 4> kControlKeys = {{
    {"Enter", ControlKey::kEnter},
    {"Escape", ControlKey::kEscape},
    {"Backspace", ControlKey::kBackspace},
    {"Tab", ControlKey::kTab},
}};

// The one character `key` stands for, or 0 where it is a name, empty or not
// valid UTF-8.
char32_t OnlyCharacter(std::string_view key) {
  if (key.empty()) return 0;
  std::size_t at = 0;
  const char32_t character = NextUtf8Character(key, at);
  return at == key.size() && character != 0xFFFD ? character : 0;
}

// The letter a to z of the key's place on the keyboard ("KeyQ"), or 0.
char PlaceLetter(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return AsciiLowerCase(code[3]);
  }
  return 0;
}

// The number 1 to 12 of a function key, or 0.
int FunctionNumber(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
  const char* const end = key.data() + key.size();
  int number = 0;
  const auto [stop, error] = std::from_chars(key.data() + 1, end, number);
  if (error != std::errc() || stop != end) return 0;
  return number >= 1 && number <= 12 ? number : 0;
}

bool IsBreak(std::string_view key) { return key == "Cancel" || key == "Pause"; }

bool IsAsciiLetterOrDigit(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A character typed with AltGr: the browser says so, or (on some systems)
// reports Ctrl+Alt with the symbol AltGr gives.
bool AltGraphCharacter(const BrowserKey& press, char32_t c) {
  return c != 0 && (press.altGraph || (press.ctrl && press.alt && !IsAsciiLetterOrDigit(c)));
}

// The character a Ctrl or Alt chord is made with: the layout's letter, else
// (a layout without Latin letters) the letter of the key's place, else the
// layout's ASCII character; 0 for none.
char ChordCharacter(const BrowserKey& press, char32_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return AsciiLowerCase(static_cast<char>(c));
  if (const char letter = PlaceLetter(press.code); letter != 0) return letter;
  return c > 0 && c < 0x80 ? static_cast<char>(c) : '\0';
}

// The key a press gives, before the question who keeps it.
std::string PcKey(const BrowserKey& press) {
  const KeyModifier modifier = StrongestModifier(press.shift, press.ctrl, press.alt);
  if (const int f = FunctionNumber(press.key); f != 0) return FunctionKeyCode(f, modifier);
  for (const NavigationKey& key : kNavigationKeys) {
    if (press.key == key.name) return EditingKeyCode(key.key, modifier);
  }
  for (const NamedControlKey& key : kControlKeys) {
    if (press.key == key.name) return ControlKeyCode(key.key, modifier);
  }
  if (IsBreak(press.key)) return modifier == KeyModifier::kCtrl ? BreakKey() : std::string();
  const char32_t c = OnlyCharacter(press.key);
  if (c == 0) return {};
  if ((modifier == KeyModifier::kAlt || modifier == KeyModifier::kCtrl) &&
      !AltGraphCharacter(press, c)) {
    const char character = ChordCharacter(press, c);
    return modifier == KeyModifier::kAlt ? AltCharacterKeyCode(character)
                                         : CtrlCharacterKeyCode(character);
  }
  const int code = Cp437FromUnicode(c);
  return code < 0 ? std::string() : std::string(1, static_cast<char>(code));
}

// The browser's own commands, which the page leaves to it.
bool BrowserKeeps(const BrowserKey& press) {
  const int f = FunctionNumber(press.key);
  // Reload, full screen, developer tools.
  if (f == 5 || f == 11 || f == 12) return true;
  if (press.meta) return true;
  const char32_t c = OnlyCharacter(press.key);
  if (press.ctrl && !AltGraphCharacter(press, c)) {
    // Ctrl+C and Ctrl+Break belong to the show; every other Ctrl shortcut
    // (reload, find, new tab, zoom, the developer tools) to the browser.
    const bool ctrlC = !press.shift && !press.alt && c != 0 && ChordCharacter(press, c) == 'c';
    return !ctrlC && !IsBreak(press.key);
  }
  // Back, forward and home page.
  if (press.alt && (press.key == "ArrowLeft" || press.key == "ArrowRight" || press.key == "Home")) {
    return true;
  }
  return false;
}

}  // namespace

BrowserKeyPress KeyForBrowserKey(const BrowserKey& press) {
  if (press.key == "Enter" && press.alt && !press.ctrl && !press.meta) {
    return BrowserKeyPress{{}, true, true};
  }
  std::string key = PcKey(press);
  if (key.empty()) return {};
  return BrowserKeyPress{std::move(key), !BrowserKeeps(press), false};
}

}  // namespace corvantis
