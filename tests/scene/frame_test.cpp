// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/frame.h"

#include <gtest/gtest.h>

#include "platform/display.h"

namespace corvantis {
namespace {

// Fills the screen with attribute 3, draws the frame over it and expects 13 along the edges and an
// untouched 3 everywhere inside.
TEST(DrawFrame, CoversTheOutermostFourRowsAndColumnsOnly) {
  Display display;
  display.SetGraphicsMode();
  for (int y = 0; y < kScreenHeight; ++y) {
    display.DrawLine(0, static_cast<float>(y), 639, static_cast<float>(y), 3);
  }
  DrawFrame(display);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // Columns 0..3 and 636..639, rows 0..3 and 476..479.
      const bool edge = x < 4 || x > 635 || y < 4 || y > 475;
      ASSERT_EQ(display.PixelAt(x, y), edge ? 13 : 3) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace corvantis
