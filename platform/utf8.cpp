// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/utf8.h"

#include <array>

namespace corvantis {

namespace {

constexpr char32_t kLastCodePoint = 0x10FFFF;

constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

}  // namespace

int Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  // F4 can still lead past the last code point (F4 90 80 80 works out at 0x110000), so DecodeUtf8
  // checks the result as well.
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

std::optional<char32_t> DecodeUtf8(std::string_view sequence) {
  if (sequence.empty()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(sequence[0]);
  const int length = Utf8Length(lead);
  // The exact size rejects both a cut-off sequence and trailing bytes, and leaves length within 1
  // to 4 for the tables below.
  if (length == 0 || sequence.size() != static_cast<std::size_t>(length)) return std::nullopt;
  // By length: the lead byte's bits of the character, the smallest
  // character that needs that many bytes.
  static constexpr std::array<unsigned, 5> kLeadBits = {0, 0x7F, 0x1F, 0x0F, 0x07};
  static constexpr std::array<char32_t, 5> kSmallest = {0, 0, 0x80, 0x800, 0x10000};
  const auto index = static_cast<std::size_t>(length);
  char32_t character = lead & kLeadBits[index];
  for (const char c : sequence.substr(1)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!IsUtf8Continuation(byte)) return std::nullopt;
    // Each byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    character = character << 6 | (byte & 0x3FU);
  }
  // Overlong forms are no character either, or "\xC1\xB1" would be a q.
  if (character < kSmallest[index] || character > kLastCodePoint || IsSurrogate(character)) {
    return std::nullopt;
  }
  return character;
}

char32_t NextUtf8Character(std::string_view text, std::size_t& at) {
  // Where no character starts, the length is 0, the slice below is empty and decoding fails.
  const auto length = static_cast<std::size_t>(Utf8Length(static_cast<unsigned char>(text[at])));
  // substr stops at the end of text, so a cut-off sequence arrives short and fails the size test.
  const std::optional<char32_t> character = DecodeUtf8(text.substr(at, length));
  // The step is never 0, so a loop over text ends. A cut-off E2 82 gives U+FFFD twice, once for
  // each byte.
  at += character ? length : 1;
  return character.value_or(kReplacementCharacter);
}

void AppendUtf8(std::string& out, char32_t character) {
  // Replacing first lets U+FFFD take the three-byte branch like its neighbours and keeps the lead
  // byte below at F4 or less.
  const char32_t c =
      character > kLastCodePoint || IsSurrogate(character) ? kReplacementCharacter : character;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace corvantis
