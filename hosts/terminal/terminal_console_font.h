// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct unimapdesc;
struct ChafaTermInfo;

namespace corvantis {

// The characters the picture's cells may be made of, and how each is
// written: any symbol in UTF-8 where the terminal draws with fonts of its
// own; only those its font has where that is the Linux console's; only
// those the locale's character set has, a byte each, where that is not
// UTF-8.
class CellCharacters {
 public:
  // A code point and the byte that stands for it in the locale's set.
  using Byte = std::pair<char32_t, char>;

  // Any symbol, in UTF-8.
  CellCharacters() = default;
  // Only `allowed` (space always among them), in UTF-8.
  static CellCharacters OnlyUtf8(std::vector<char32_t> allowed);
  // Only the code points of `bytes`, each written as its byte.
  static CellCharacters OnlyBytes(std::vector<Byte> bytes);

  bool Restricted() const { return restricted_; }
  // The code points allowed, ascending; empty where any is.
  const std::vector<char32_t>& Allowed() const { return allowed_; }
  bool Allows(char32_t symbol) const;
  // Appends `symbol` as the terminal is to get it; a space for one not
  // allowed, which libchafa, limited to the allowed ones, never picks.
  void Append(std::string& out, char32_t symbol) const;

 private:
  bool restricted_ = false;
  bool utf8_ = true;
  std::vector<char32_t> allowed_;
  std::vector<Byte> bytes_;  // by code point, where not UTF-8
};

// The code points that may stand in the picture's cells at all: the space,
// ASCII, Latin-1, box drawing, block elements and shades, geometric shapes,
// braille. A font or a character set narrower than Unicode is asked for
// these alone.
std::vector<char32_t> PictureCandidates();

// What all of Debian's console fonts (console-setup's) have of those: the
// space, the printable ASCII, the full block and the light and medium
// shades. Not the dark shade, which none has, and not Latin-1, which the
// fonts for Latin-2, Cyrillic, Greek and others lack in part. For the
// Linux console whose font cannot be asked, as over SSH.
std::vector<char32_t> CommonConsoleCharacters();

// Whether `fd` is a Linux virtual console: it answers the keyboard-type
// ioctl, which no pseudo-terminal does.
bool IsVirtualConsole(int fd);

// The Unicode map of the console font, as GIO_UNIMAP gives it: `ask` makes
// the ioctl with the description given (0, or the errno it failed with).
// The count of entries comes from the kernel and is not believed beyond
// what the description's field can hold or what was allocated for it; a
// map that grows between the two calls is asked for again, a few times at
// most. The code points the map has, ascending; none where it cannot be
// read or is empty (the console then shows its font without a map).
using UnimapQuery = std::function<int(unimapdesc& description)>;
std::optional<std::vector<char32_t>> ReadFontMap(const UnimapQuery& ask);
// ReadFontMap through the ioctl on `fd`.
std::optional<std::vector<char32_t>> ReadConsoleFontMap(int fd);

// The character set of the user's locale (LC_ALL, LC_CTYPE, LANG in
// `environment`'s order of precedence, as setlocale reads them), as
// nl_langinfo(CODESET) names it: "UTF-8", "ISO-8859-1",
// "ANSI_X3.4-1968" for C and POSIX and for a locale that is not
// installed. The process's own locale is left as it is.
std::string LocaleCodeset();

// Whether `codeset` is UTF-8.
bool IsUtf8Codeset(std::string_view codeset);

// The byte each of `candidates` has in `codeset`, as iconv converts it:
// those that are one printable byte (no control, C0 or C1), exactly, not
// transliterated. Empty where iconv does not know the set.
std::vector<CellCharacters::Byte> CodesetBytes(const std::string& codeset,
                                               const std::vector<char32_t>& candidates);

// What the host finds out about how the terminal shows text, beyond its
// replies: whether it is a Linux virtual console, the Unicode map of its
// font where that could be read, and the locale's character set.
struct TerminalText {
  bool virtualConsole = false;
  std::optional<std::vector<char32_t>> fontMap;
  std::string codeset = "UTF-8";
};

// Whether the show is on the Linux console: TERM names it (over SSH too),
// or the terminal is a virtual console whatever TERM says.
bool OnLinuxConsole(char** environment, bool virtualConsole);

// The characters for the picture: on the Linux console (`console`) those of
// its font's map where it could be read (`fontMap`), else the common ones;
// in a locale whose `codeset` is not UTF-8 only those it has, and where it
// has none of the symbols, ASCII.
CellCharacters ChooseCellCharacters(bool console,
                                    const std::optional<std::vector<char32_t>>& fontMap,
                                    const std::string& codeset);

// The Linux console's own palette of 16 colours, numbered as SGR 30 to 37
// and their bright forms (90 to 97) number them: ESC ] P n rrggbb sets
// colour n, ESC ] R sets all 16 back to the console's defaults.
void AppendConsolePaletteRgb(std::string& out, int entry, std::uint32_t rgb);
inline constexpr std::string_view kConsolePaletteReset = "\x1b]R";

// Makes `info`'s 16-colour sequences right for the console: a bright
// foreground (SGR 90 to 97) also makes the console's text bold, which it
// keeps through a later SGR 30 to 37, so every foreground sets the
// intensity first; and no reverse video, which on the console swaps only
// the colours' lower three bits.
void UseConsoleSequences(ChafaTermInfo* info);

}  // namespace corvantis
