#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "hosts/code_page_437.h"
#include "hosts/web/web_page.h"
#include "platform/keyboard.h"

namespace corvantis {

namespace {

// The PC scan codes of the letters a to z, for Alt+letter.
constexpr std::array<unsigned char, 26> kLetterScanCodes = {
    0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
    0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// The editing and arrow keys: alone, with Ctrl, with Alt. The keypad's
// keys with Num Lock off have the same names.
struct NavigationKey {
  std::string_view name;
  unsigned char plain;
  unsigned char withCtrl;
  unsigned char withAlt;
};
constexpr std::array<NavigationKey, 10> kNavigationKeys = {{
    {"ArrowUp", 0x48, 0x8D, 0x98},
    {"ArrowDown", 0x50, 0x91, 0xA0},
    {"ArrowLeft", 0x4B, 0x73, 0x9B},
    {"ArrowRight", 0x4D, 0x74, 0x9D},
    {"Home", 0x47, 0x77, 0x97},
    {"End", 0x4F, 0x75, 0x9F},
    {"PageUp", 0x49, 0x84, 0x99},
    {"PageDown", 0x51, 0x76, 0xA1},
    {"Insert", 0x52, 0x92, 0xA2},
    {"Delete", 0x53, 0x93, 0xA3},
}};

std::string Character(int code) { return std::string(1, static_cast<char>(code)); }

// The one character `key` types, or 0 where it is a name or empty.
char32_t OnlyCharacter(std::string_view key) {
  const Decoded first = FirstCharacter(key);
  if (first.length == 0 || first.length != key.size()) return 0;
  return first.character;
}

// The letter a to z of a press: from the layout, else (a layout without
// Latin letters) from the key's place on the keyboard; 0 for other keys.
char LetterOf(const BrowserKey& press) {
  const char32_t c = OnlyCharacter(press.key);
  if (c >= 'a' && c <= 'z') return static_cast<char>(c);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  if (press.code.size() == 4 && press.code.substr(0, 3) == "Key" && press.code[3] >= 'A' &&
      press.code[3] <= 'Z') {
    return static_cast<char>(press.code[3] - 'A' + 'a');
  }
  return 0;
}

// The number 1 to 12 of a function key, or 0.
int FunctionNumber(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'F') return 0;
  int number = 0;
  for (const char c : key.substr(1)) {
    if (c < '0' || c > '9') return 0;
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 12 ? number : 0;
}

// The key a press gives, before the question who keeps it.
std::optional<std::string> PcKey(const BrowserKey& press) {
  const bool shift = press.shift;
  const bool ctrl = press.ctrl;
  const bool alt = press.alt;
  if (const int f = FunctionNumber(press.key); f != 0) {
    // F1 to F12, with the usual order of precedence Alt, Ctrl, Shift.
    if (f <= 10) {
      const int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
      return ExtendedKey(static_cast<unsigned char>(base + f - 1));
    }
    const int base = alt ? 0x8B : ctrl ? 0x89 : shift ? 0x87 : 0x85;
    return ExtendedKey(static_cast<unsigned char>(base + f - 11));
  }
  for (const NavigationKey& key : kNavigationKeys) {
    if (press.key == key.name) return ExtendedKey(alt ? key.withAlt : ctrl ? key.withCtrl : key.plain);
  }
  if (press.key == "Enter") return Character(ctrl ? '\n' : '\r');
  if (press.key == "Escape") return alt ? ExtendedKey(0x01) : Character(27);
  if (press.key == "Backspace") return alt ? ExtendedKey(0x0E) : Character(ctrl ? 127 : 8);
  if (press.key == "Tab") return shift ? ExtendedKey(0x0F) : Character('\t');
  // Ctrl+Pause is Ctrl+Break; browsers call it Cancel.
  if (press.key == "Cancel" || press.key == "Pause") {
    if (ctrl) return BreakKey();
    return std::nullopt;
  }
  const char32_t c = OnlyCharacter(press.key);
  // AltGr, which some systems report as Ctrl+Alt, types a character of its own.
  const bool altGraph = press.altGraph || (ctrl && alt);
  if ((ctrl || alt) && !altGraph) {
    if (const char letter = LetterOf(press); letter != 0) {
      if (alt) return ExtendedKey(kLetterScanCodes[static_cast<std::size_t>(letter - 'a')]);
      return Character(letter - 'a' + 1);
    }
    if (alt && c >= '0' && c <= '9') {
      // Alt+1 .. Alt+9, Alt+0.
      const int index = c == '0' ? 9 : static_cast<int>(c - '1');
      return ExtendedKey(static_cast<unsigned char>(0x78 + index));
    }
    if (ctrl && !alt) {
      if (c == '[') return Character(27);
      if (c == '\\') return Character(28);
      if (c == ']') return Character(29);
    }
    return std::nullopt;
  }
  if (c == 0) return std::nullopt;
  const unsigned char code = CodePage437(c);
  if (code == 0) return std::nullopt;
  return Character(code);
}

// The browser's own commands, which the page leaves to it.
bool BrowserKeeps(const BrowserKey& press) {
  const int f = FunctionNumber(press.key);
  // Reload, full screen, developer tools.
  if (f == 5 || f == 11 || f == 12) return true;
  if (press.meta) return true;
  const bool altGraph = press.altGraph || (press.ctrl && press.alt);
  if (press.ctrl && !altGraph) {
    // Ctrl+C and Ctrl+Break belong to the show; every other Ctrl shortcut
    // (reload, find, new tab, zoom, the developer tools) to the browser.
    const bool breakKey = press.key == "Cancel" || press.key == "Pause";
    return !(LetterOf(press) == 'c' && !press.shift) && !breakKey;
  }
  // Back, forward and home page.
  if (press.alt && !altGraph &&
      (press.key == "ArrowLeft" || press.key == "ArrowRight" || press.key == "Home")) {
    return true;
  }
  return false;
}

}  // namespace

PageKey KeyForBrowserKey(const BrowserKey& press) {
  if ((press.key == "Enter") && press.alt && !press.ctrl && !press.meta) {
    return PageKey{{}, true, true};
  }
  std::optional<std::string> key = PcKey(press);
  if (!key) return {};
  return PageKey{std::move(*key), !BrowserKeeps(press), false};
}

}  // namespace corvantis
