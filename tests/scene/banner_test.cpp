// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/banner.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/backdrop.h"
#include "scene/streaks.h"

namespace corvantis {
namespace {

// The banner drawn over the backdrop and the streaks, as in the show.
class BannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetGraphicsMode();
    DrawBackdrop(display, numbers);
    DrawStreaks(display, numbers);
    before = display.PixelBuffer();
    DrawBanner(display);
  }

  Display display;
  Generator numbers;
  Pixels before{};
};

TEST_F(BannerTest, DotsStayWithinTheBannerBoundsAndUseNoRandomValues) {
  EXPECT_EQ(numbers.Drawn(), 1020);
  int dots = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (display.PixelAt(x, y) != 15) continue;
      ++dots;
      EXPECT_TRUE(x >= 69 && x <= 551 && y >= 185 && y <= 277) << x << "," << y;
    }
  }
  EXPECT_GT(dots, 10000);
}

TEST_F(BannerTest, LeavesTheScratchCellBlankAndTheCellBesideItUntouched) {
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) EXPECT_EQ(display.PixelAt(x, y), 0) << x << "," << y;
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(display.PixelAt(x, y), before[static_cast<std::size_t>(y * kScreenWidth + x)]);
    }
  }
}

TEST_F(BannerTest, TheFirstLetterIsTheGlyphOfCMagnified) {
  // Row 2 of the glyph of C is ..####.. : columns 10..13 lit, a dot at
  // 6 * gx - 29 + 54, 6 * 2 + 189 for each, none for columns 8, 9, 14, 15.
  for (int gx = 8; gx <= 15; ++gx) {
    const bool lit = gx >= 10 && gx <= 13;
    EXPECT_EQ(display.PixelAt(6 * gx - 29 + 54, 6 * 2 + 189) == 15, lit) << gx;
  }
}

// Where earlier dots overlap a new circle, the new dot's fill can be cut off
// from single pixels inside its outline: they keep what they had before.
TEST_F(BannerTest, OverlappingDotsLeaveOnePixelHoles) {
  int holes = 0;
  for (int y = 186; y < 277; ++y) {
    for (int x = 70; x < 551; ++x) {
      const bool enclosed = display.PixelAt(x - 1, y) == 15 && display.PixelAt(x + 1, y) == 15 &&
                            display.PixelAt(x, y - 1) == 15 && display.PixelAt(x, y + 1) == 15;
      if (enclosed && display.PixelAt(x, y) != 15) {
        ++holes;
        EXPECT_EQ(display.PixelAt(x, y), before[static_cast<std::size_t>(y * kScreenWidth + x)]);
      }
    }
  }
  EXPECT_GT(holes, 0);
}

}  // namespace
}  // namespace corvantis
