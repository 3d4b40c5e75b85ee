// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvantis {
namespace {

// Checks UTF-8 reading and writing from both sides. A table of texts is walked with
// NextUtf8Character, which must go on past bad input at one replacement character per byte, while
// DecodeUtf8 must take exactly one whole character or give nothing. The exhaustive tests then play
// DecodeUtf8 and AppendUtf8 against each other and against lengths and counts worked out from the
// code point ranges, so that a mistake shared by both still shows.
constexpr char32_t kBroken = kReplacementCharacter;

// Text and the characters read from it one after another, U+FFFD for each
// byte passed over.
struct TextCase {
  // Also the test's name in googletest, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  // Made from a plain literal, so a zero byte in it would end the text early.
  std::string text;
  std::vector<char32_t> characters;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// The overlong cases spell ordinary characters in too many bytes: C1 B1 carries the bits 1 and
// 0x31, which make 0x71, the letter q. Some literals are split before a letter because a hex
// escape takes in every hex digit that follows: "\x80a" would be one escape, not two characters.
const TextCase kTextCases[] = {
    {"ascii", "q\x7f", {U'q', 0x7F}},
    {"every_length", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", {0xE9, 0x20AC, 0x1F600}},
    {"edges_of_each_length",
     "\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf",
     {0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF}},
    {"around_the_surrogates", "\xed\x9f\xbf\xee\x80\x80", {0xD7FF, 0xE000}},
    // Refused: each of their bytes is passed over on its own.
    {"overlong_two_bytes", "\xc0\x80\xc1\xb1", {kBroken, kBroken, kBroken, kBroken}},
    {"overlong_three_bytes", "\xe0\x81\xb1", {kBroken, kBroken, kBroken}},
    {"overlong_four_bytes", "\xf0\x80\x81\xb3", {kBroken, kBroken, kBroken, kBroken}},
    {"first_surrogate", "\xed\xa0\x80", {kBroken, kBroken, kBroken}},
    {"last_surrogate", "\xed\xbf\xbf", {kBroken, kBroken, kBroken}},
    {"above_u10ffff", "\xf4\x90\x80\x80", {kBroken, kBroken, kBroken, kBroken}},
    {"lead_byte_past_f4", "\xf5\x80\x80\x80", {kBroken, kBroken, kBroken, kBroken}},
    {"bytes_that_lead_nothing", "\xf8\xfe\xff", {kBroken, kBroken, kBroken}},
    {"stray_continuation_bytes",
     "\x80"
     "a\xbf",
     {kBroken, U'a', kBroken}},
    {"cut_off_by_a_character",
     "\xc3"
     "a\xe2\x82"
     "b",
     {kBroken, U'a', kBroken, kBroken, U'b'}},
    {"cut_off_by_the_end", "a\xf0\x9f\x98", {U'a', kBroken, kBroken, kBroken}},
};

class Utf8Text : public testing::TestWithParam<TextCase> {};

TEST_P(Utf8Text, ReadsCharacterByCharacter) {
  const TextCase& c = GetParam();
  std::vector<char32_t> read;
  // The loop has no step of its own: NextUtf8Character has to move `at` forward, past bad bytes
  // too, or the loop would not end.
  for (std::size_t at = 0; at < c.text.size();) read.push_back(NextUtf8Character(c.text, at));
  EXPECT_EQ(read, c.characters);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Text, testing::ValuesIn(kTextCases),
                         [](const testing::TestParamInfo<TextCase>& param) {
                           return std::string(param.param.name);
                         });

// The terminal hands over a character's bytes once it has them all.
TEST(DecodeUtf8, TakesOneWholeCharacter) {
  EXPECT_EQ(DecodeUtf8("\xe2\x82\xac"), U'\u20AC');
  EXPECT_EQ(DecodeUtf8("q"), U'q');
  // Nothing for no bytes, for two characters, for a byte left over after a whole character, for a
  // character cut short, for a surrogate and for an overlong form.
  EXPECT_EQ(DecodeUtf8(""), std::nullopt);
  EXPECT_EQ(DecodeUtf8("ab"), std::nullopt);
  EXPECT_EQ(DecodeUtf8("\xc3\xa9\x80"), std::nullopt);
  EXPECT_EQ(DecodeUtf8("\xe2\x82"), std::nullopt);
  EXPECT_EQ(DecodeUtf8("\xed\xa0\x80"), std::nullopt);
  EXPECT_EQ(DecodeUtf8("\xc1\xb1"), std::nullopt);
}

// Every lead byte with every run of continuation bytes: exactly as many
// sequences are characters as there are code points of that length, and
// each is the one form the encoder writes for its character.
TEST(DecodeUtf8, AcceptsTheShortestFormOfEveryCharacterAndNothingElse) {
  struct Length {
    int bytes;
    long characters;  // code points of that length, surrogates left out
  };
  // 1920, 61440 and 1048576 characters; the second 0x800 taken from the three-byte range is the
  // surrogates, U+D800 to U+DFFF.
  for (const Length length : {Length{2, 0x800 - 0x80}, Length{3, 0x10000 - 0x800 - 0x800},
                              Length{4, 0x110000 - 0x10000}}) {
    long accepted = 0;
    std::string sequence(static_cast<std::size_t>(length.bytes), '\x80');
    // Six payload bits for each byte after the first: 64, 4096 or 262144 runs.
    const long continuations = 1L << (6 * (length.bytes - 1));
    // Starts at 0x80, not 0xC0, so that sequences opening with a continuation byte are tried and
    // must be refused too.
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
      for (long rest = 0; rest < continuations; ++rest) {
        sequence[0] = static_cast<char>(lead);
        for (int i = 1; i < length.bytes; ++i) {
          // Deals out `rest` six bits at a time, highest first: for three bytes, 0xAC gives 0x82
          // and then 0xAC, which after the lead byte E2 is the euro sign.
          sequence[static_cast<std::size_t>(i)] =
              static_cast<char>(0x80 | (rest >> (6 * (length.bytes - 1 - i)) & 0x3F));
        }
        const std::optional<char32_t> character = DecodeUtf8(sequence);
        if (!character) continue;
        ++accepted;
        std::string encoded;
        AppendUtf8(encoded, *character);
        // Two sequences that gave the same character could not both match its encoding, so the
        // count below is one of different characters.
        ASSERT_EQ(encoded, sequence) << std::hex << static_cast<unsigned>(*character);
      }
    }
    EXPECT_EQ(accepted, length.characters) << length.bytes << " bytes";
  }
}

TEST(AppendUtf8, EveryCharacterReadsBackInItsLength) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // Surrogates have no form of their own; the next test covers them.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string encoded;
    AppendUtf8(encoded, c);
    const std::size_t length = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    // ASSERT rather than EXPECT: a broken encoder stops at its first character instead of
    // reporting a million.
    ASSERT_EQ(encoded.size(), length) << std::hex << static_cast<unsigned>(c);
    ASSERT_EQ(DecodeUtf8(encoded), c) << std::hex << static_cast<unsigned>(c);
  }
}

TEST(AppendUtf8, WritesTheReplacementForWhatHasNoForm) {
  // Both ends of the surrogates, the first value past U+10FFFF and the largest a char32_t holds.
  for (const char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{~0U}}) {
    std::string encoded;
    AppendUtf8(encoded, c);
    EXPECT_EQ(encoded, "\xef\xbf\xbd") << std::hex << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace corvantis
