// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_console_font.h"

#include <chafa.h>
#include <iconv.h>
#include <langinfo.h>
#include <linux/kd.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <clocale>
#include <iterator>
#include <limits>

#include "platform/utf8.h"

namespace corvantis {

namespace {

constexpr char32_t kSpaceCharacter = U' ';

// The first and last code point of each run of PictureCandidates.
constexpr std::array<std::pair<char32_t, char32_t>, 5> kCandidateRuns = {{
    {U'\u0020', U'\u007E'},  // ASCII
    {U'\u00A0', U'\u00FF'},  // Latin-1
    {U'\u2500', U'\u259F'},  // box drawing, block elements, shades
    {U'\u25A0', U'\u25FF'},  // geometric shapes
    {U'\u2800', U'\u28FF'},  // braille
}};

void SortUnique(std::vector<char32_t>& points) {
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
}

// How often a map that grew between the count and the copy is asked for
// again: a font is loaded rarely, and not many times within a start.
constexpr int kFontMapTries = 4;

}  // namespace

CellCharacters CellCharacters::OnlyUtf8(std::vector<char32_t> allowed) {
  CellCharacters characters;
  characters.restricted_ = true;
  allowed.push_back(kSpaceCharacter);
  SortUnique(allowed);
  characters.allowed_ = std::move(allowed);
  return characters;
}

CellCharacters CellCharacters::OnlyBytes(std::vector<Byte> bytes) {
  CellCharacters characters;
  characters.restricted_ = true;
  characters.utf8_ = false;
  bytes.emplace_back(kSpaceCharacter, ' ');
  std::sort(bytes.begin(), bytes.end(),
            [](const Byte& a, const Byte& b) { return a.first < b.first; });
  bytes.erase(std::unique(bytes.begin(), bytes.end(),
                          [](const Byte& a, const Byte& b) { return a.first == b.first; }),
              bytes.end());
  for (const Byte& byte : bytes) characters.allowed_.push_back(byte.first);
  characters.bytes_ = std::move(bytes);
  return characters;
}

bool CellCharacters::Allows(char32_t symbol) const {
  return !restricted_ || std::binary_search(allowed_.begin(), allowed_.end(), symbol);
}

void CellCharacters::Append(std::string& out, char32_t symbol) const {
  if (!Allows(symbol)) symbol = kSpaceCharacter;
  if (utf8_) {
    AppendUtf8(out, symbol);
    return;
  }
  const auto found =
      std::lower_bound(bytes_.begin(), bytes_.end(), symbol,
                       [](const Byte& byte, char32_t point) { return byte.first < point; });
  out.push_back(found != bytes_.end() && found->first == symbol ? found->second : ' ');
}

std::vector<char32_t> PictureCandidates() {
  std::vector<char32_t> points;
  for (const auto& [first, last] : kCandidateRuns) {
    for (char32_t point = first; point <= last; ++point) points.push_back(point);
  }
  return points;
}

std::vector<char32_t> CommonConsoleCharacters() {
  std::vector<char32_t> points = {kSpaceCharacter, U'\u2588', U'\u2591', U'\u2592'};
  for (char32_t point = U'\u0021'; point <= U'\u007E'; ++point) points.push_back(point);
  SortUnique(points);
  return points;
}

bool OnLinuxConsole(char** environment, bool virtualConsole) {
  if (virtualConsole) return true;
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    if (std::string_view(*entry).starts_with("TERM=linux")) return true;
  }
  return false;
}

bool IsVirtualConsole(int fd) {
  char type = 0;
  return ioctl(fd, KDGKBTYPE, &type) == 0 && (type == KB_101 || type == KB_84);
}

std::optional<std::vector<char32_t>> ReadFontMap(const UnimapQuery& ask) {
  std::vector<unipair> entries;
  // First the count alone: with room for none, the kernel tells how many
  // there are (failing with ENOMEM where there are any).
  unimapdesc description{0, nullptr};
  int failure = ask(description);
  for (int tries = 0; tries < kFontMapTries; ++tries) {
    if (failure != 0 && failure != ENOMEM) return std::nullopt;
    const std::size_t room = entries.size();
    const std::size_t told = description.entry_ct;
    if (failure == 0 && told <= room) {
      // All of them came: as many as told, and no more than there was room
      // for.
      entries.resize(told);
      if (entries.empty()) return std::nullopt;
      std::vector<char32_t> points;
      points.reserve(entries.size());
      for (const unipair& entry : entries) points.push_back(entry.unicode);
      SortUnique(points);
      return points;
    }
    // The field holds at most this many; the allocation follows it, bounded
    // by its type whatever the kernel wrote there.
    const std::size_t wanted = std::min<std::size_t>(
        std::max(told, room + 1), std::numeric_limits<decltype(description.entry_ct)>::max());
    if (wanted <= room) return std::nullopt;
    entries.assign(wanted, unipair{});
    description.entry_ct = static_cast<decltype(description.entry_ct)>(entries.size());
    description.entries = entries.data();
    failure = ask(description);
  }
  return std::nullopt;
}

std::optional<std::vector<char32_t>> ReadConsoleFontMap(int fd) {
  return ReadFontMap([fd](unimapdesc& description) {
    return ioctl(fd, GIO_UNIMAP, &description) == 0 ? 0 : errno;
  });
}

std::string LocaleCodeset() {
  // A locale object of its own: the show's global locale stays "C", which
  // the rest of it (number formatting among others) relies on.
  locale_t user = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
  if (user == static_cast<locale_t>(nullptr)) {
    user = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(nullptr));
  }
  if (user == static_cast<locale_t>(nullptr)) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, user);
  freelocale(user);
  return codeset;
}

bool IsUtf8Codeset(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c != '-') name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return name == "utf8";
}

std::vector<CellCharacters::Byte> CodesetBytes(const std::string& codeset,
                                               const std::vector<char32_t>& candidates) {
  std::vector<CellCharacters::Byte> bytes;
  iconv_t convert = iconv_open(codeset.c_str(), "UTF-32LE");
  if (convert == reinterpret_cast<iconv_t>(-1)) return bytes;
  for (const char32_t point : candidates) {
    std::array<char, 4> in = {
        static_cast<char>(point & 0xFFU), static_cast<char>(point >> 8 & 0xFFU),
        static_cast<char>(point >> 16 & 0xFFU), static_cast<char>(point >> 24 & 0xFFU)};
    std::array<char, 8> out{};
    char* inAt = in.data();
    char* outAt = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    iconv(convert, nullptr, nullptr, nullptr, nullptr);  // the initial state
    const std::size_t done = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
    const std::size_t length = out.size() - outLeft;
    const auto byte = static_cast<unsigned char>(out[0]);
    // Printable, and not a C1 control, which a terminal may take for one.
    const bool printable = byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0);
    if (done == 0 && inLeft == 0 && length == 1 && printable) bytes.emplace_back(point, out[0]);
  }
  iconv_close(convert);
  return bytes;
}

CellCharacters ChooseCellCharacters(bool console,
                                    const std::optional<std::vector<char32_t>>& fontMap,
                                    const std::string& codeset) {
  std::vector<char32_t> candidates = PictureCandidates();
  if (console) {
    std::vector<char32_t> font = fontMap.has_value() ? *fontMap : CommonConsoleCharacters();
    SortUnique(font);
    std::vector<char32_t> both;
    std::set_intersection(candidates.begin(), candidates.end(), font.begin(), font.end(),
                          std::back_inserter(both));
    candidates = std::move(both);
  }
  if (IsUtf8Codeset(codeset)) {
    return console ? CellCharacters::OnlyUtf8(std::move(candidates)) : CellCharacters();
  }
  std::vector<CellCharacters::Byte> bytes = CodesetBytes(codeset, candidates);
  if (bytes.empty()) {
    // A set iconv does not know: ASCII, which every terminal shows.
    for (const char32_t point : candidates) {
      if (point >= U'\u0020' && point <= U'\u007E') {
        bytes.emplace_back(point, static_cast<char>(point));
      }
    }
  }
  return CellCharacters::OnlyBytes(std::move(bytes));
}

void AppendConsolePaletteRgb(std::string& out, int entry, std::uint32_t rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\x1b]P";
  out.push_back(kHex[static_cast<unsigned>(entry) & 0xFU]);
  for (int shift = 20; shift >= 0; shift -= 4) out.push_back(kHex[rgb >> shift & 0xFU]);
}

void UseConsoleSequences(ChafaTermInfo* info) {
  // SGR 22 is normal intensity, which a bright colour's 90 to 97 after it
  // makes bold again.
  chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_16, "\x1b[22;%1m", nullptr);
  chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16, "\x1b[22;%1;%2m", nullptr);
  chafa_term_info_set_seq(info, CHAFA_TERM_SEQ_INVERT_COLORS, nullptr, nullptr);
}

}  // namespace corvantis
