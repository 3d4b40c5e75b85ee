// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/font.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "tests/built_font.h"

namespace corvantis {
namespace {

// The glyph of `code` drawn as text, one row a line, '#' for a lit pixel.
std::string Glyph(unsigned char code) {
  std::string picture;
  for (int row = 0; row < kGlyphRows; ++row) {
    const unsigned bits = kFont8x16[code * kGlyphRows + static_cast<unsigned>(row)];
    for (int column = 0; column < 8; ++column) picture += (bits & (0x80U >> column)) ? '#' : '.';
    picture += '\n';
  }
  return picture;
}

// Look-alike fonts draw these letters narrower; in the standard VGA glyphs
// they span the cell's full eight pixels.
TEST(Font, TheStandardGlyphsSpanEightPixels) {
  SKIP_UNLESS_DEFAULT_FONT();
  for (const char letter : std::string("Vvwx")) {
    const std::string glyph = Glyph(static_cast<unsigned char>(letter));
    EXPECT_NE(glyph.find("##....##"), std::string::npos) << letter << "\n" << glyph;
  }
  EXPECT_NE(Glyph('T').find("########"), std::string::npos);
}

TEST(Font, LetterCIsTheStandardGlyph) {
  SKIP_UNLESS_DEFAULT_FONT();
  EXPECT_EQ(Glyph('C'),
            "........\n"
            "........\n"
            "..####..\n"
            ".##..##.\n"
            "##....#.\n"
            "##......\n"
            "##......\n"
            "##......\n"
            "##......\n"
            "##....#.\n"
            ".##..##.\n"
            "..####..\n"
            "........\n"
            "........\n"
            "........\n"
            "........\n");
}

TEST(Font, IsCodePage437) {
  // The full block is all lit; the space is all dark.
  EXPECT_EQ(Glyph(0xDB), [] {
    std::string s;
    for (int i = 0; i < 16; ++i) s += "########\n";
    return s;
  }());
  for (int row = 0; row < kGlyphRows; ++row)
    EXPECT_EQ(kFont8x16[static_cast<std::size_t>(' ' * kGlyphRows + row)], 0);
}

}  // namespace
}  // namespace corvantis
