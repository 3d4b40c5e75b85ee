// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/backdrop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {
namespace {

TEST(DrawBackdrop, TakesSixHundredValuesAndPutsEveryDotOnTheScreen) {
  Display display;
  display.SetGraphicsMode();
  Generator numbers;
  DrawBackdrop(display, numbers);
  EXPECT_EQ(numbers.Drawn(), 600);
  // The first two dots, from the first four values of the generator.
  EXPECT_EQ(display.PixelAt(451, 256), kDotAttribute);
  EXPECT_EQ(display.PixelAt(370, 139), kDotAttribute);
  int dots = 0;
  for (const auto p : display.PixelBuffer()) {
    EXPECT_TRUE(p == kBackgroundAttribute || p == kDotAttribute);
    dots += p == kDotAttribute ? 1 : 0;
  }
  // Dots may coincide, but hardly ever do.
  EXPECT_LE(dots, 300);
  EXPECT_GE(dots, 290);
}

// Worked out again from a second generator with the C library's rounding
// (to nearest, ties to even): dot after dot, x from one value and y from the
// next, every dot where those two values put it and nothing else lit.
TEST(DrawBackdrop, EachDotIsThePairOfValuesAfterTheLastXFirst) {
  Display display;
  display.SetGraphicsMode();
  Generator numbers;
  DrawBackdrop(display, numbers);
  Generator replay;
  std::set<std::pair<int, int>> expected;
  for (int dot = 0; dot < 300; ++dot) {
    const auto x = static_cast<float>(double{replay.Random()} * 639);
    const auto y = static_cast<float>(double{replay.Random()} * 479);
    expected.emplace(static_cast<int>(std::nearbyint(x)), static_cast<int>(std::nearbyint(y)));
  }
  std::set<std::pair<int, int>> lit;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (display.PixelAt(x, y) == kDotAttribute) lit.emplace(x, y);
    }
  }
  EXPECT_EQ(lit, expected);
}

}  // namespace
}  // namespace corvantis
