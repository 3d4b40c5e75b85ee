// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/picture/picture_runs.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/picture/picture_geometry.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// Every pixel lies in exactly one run, of its own attribute; each run is one
// row high, as long as it can be (its neighbours in the row differ), in
// order, and inside its attribute's bounds, which it touches on every side.
void ExpectRunsOf(const Pixels& pixels) {
  AttributeRuns runs;
  runs.Learn(pixels);
  std::vector<int> covered(pixels.size(), 0);
  for (std::size_t a = 0; a < kAttributeCount; ++a) {
    SCOPED_TRACE(a);
    const Rect& bounds = runs.BoundsOf(a);
    Rect reached{};
    const Rect* previous = nullptr;
    for (const Rect& run : runs.Of(a)) {
      ASSERT_EQ(run.height, 1);
      ASSERT_GT(run.width, 0);
      ASSERT_GE(run.x, 0);
      ASSERT_LE(run.Right(), kScreenWidth);
      if (previous != nullptr) {
        ASSERT_TRUE(run.y > previous->y || (run.y == previous->y && run.x > previous->Right()));
      }
      previous = &run;
      const std::size_t row = static_cast<std::size_t>(run.y) * kScreenWidth;
      for (int x = run.x; x < run.Right(); ++x) {
        ASSERT_EQ(pixels[row + static_cast<std::size_t>(x)] & 0x0FU, a);
        ++covered[row + static_cast<std::size_t>(x)];
      }
      if (run.x > 0) {
        ASSERT_NE(pixels[row + static_cast<std::size_t>(run.x) - 1] & 0x0FU, a);
      }
      if (run.Right() < kScreenWidth) {
        ASSERT_NE(pixels[row + static_cast<std::size_t>(run.Right())] & 0x0FU, a);
      }
      reached = reached.Empty() ? run : Bounds(reached, run);
    }
    EXPECT_EQ(bounds, reached);
  }
  for (std::size_t i = 0; i < covered.size(); ++i) ASSERT_EQ(covered[i], 1) << "pixel " << i;
}

TEST(AttributeRuns, CoverEveryPixelOnceWithItsAttribute) {
  Pixels stripes{};
  for (std::size_t i = 0; i < stripes.size(); ++i) {
    // Runs of every length from 1 to 6, crossing the rows' ends, and the
    // high bits set on some, which are not the attribute's.
    stripes[i] = static_cast<std::uint8_t>((i / (1 + i % 6) % 16) | (i % 7 == 0 ? 0xF0U : 0));
  }
  ExpectRunsOf(stripes);
  Display display;
  DrawFinishedPicture(display);
  ExpectRunsOf(display.PixelBuffer());
  Pixels blank{};
  ExpectRunsOf(blank);
}

TEST(AttributeRuns, AnAttributeWithoutPixelsHasNoRunsAndEmptyBounds) {
  Pixels pixels{};
  pixels[kScreenWidth * 2 + 5] = 3;
  AttributeRuns runs;
  runs.Learn(pixels);
  EXPECT_TRUE(runs.Of(7).empty());
  EXPECT_TRUE(runs.BoundsOf(7).Empty());
  EXPECT_EQ(runs.Of(3), (std::vector<Rect>{{5, 2, 1, 1}}));
  EXPECT_EQ(runs.BoundsOf(3), (Rect{5, 2, 1, 1}));
  // Learning again forgets the picture before.
  pixels[kScreenWidth * 2 + 5] = 0;
  runs.Learn(pixels);
  EXPECT_TRUE(runs.Of(3).empty());
  EXPECT_TRUE(runs.BoundsOf(3).Empty());
  ASSERT_EQ(runs.Of(0).size(), static_cast<std::size_t>(kScreenHeight));
  for (int y = 0; y < kScreenHeight; ++y) {
    EXPECT_EQ(runs.Of(0)[static_cast<std::size_t>(y)], (Rect{0, y, kScreenWidth, 1}));
  }
  EXPECT_EQ(runs.BoundsOf(0), (Rect{0, 0, kScreenWidth, kScreenHeight}));
}

TEST(AttributeRuns, EachRunGoesWhereItsPlaceSaysAndEmptyPlacesAreLeftOut) {
  Pixels pixels{};
  for (int x = 10; x < 20; ++x) pixels[static_cast<std::size_t>(kScreenWidth + x)] = 4;
  for (int x = 30; x < 33; ++x) pixels[static_cast<std::size_t>(3 * kScreenWidth + x)] = 4;
  AttributeRuns runs;
  // Twice the size, and row 3 nowhere.
  runs.Learn(pixels, [](const Rect& run) {
    return run.y == 3 ? Rect{} : Rect{2 * run.x, 2 * run.y, 2 * run.width, 2 * run.height};
  });
  EXPECT_EQ(runs.Of(4), (std::vector<Rect>{{20, 2, 20, 2}}));
  EXPECT_EQ(runs.BoundsOf(4), (Rect{20, 2, 20, 2}));
  // Attribute 0 around them: a run a row, two in row 1, none in row 3.
  EXPECT_EQ(runs.Of(0).size(), static_cast<std::size_t>(kScreenHeight));
  EXPECT_EQ(runs.Of(0)[1], (Rect{0, 2, 20, 2}));
  EXPECT_EQ(runs.Of(0)[2], (Rect{40, 2, 2 * kScreenWidth - 40, 2}));
  EXPECT_EQ(runs.Of(0)[3], (Rect{0, 4, 2 * kScreenWidth, 2}));
  EXPECT_EQ(runs.Of(0)[4], (Rect{0, 8, 2 * kScreenWidth, 2}));
  EXPECT_EQ(runs.BoundsOf(0), (Rect{0, 0, 2 * kScreenWidth, 2 * kScreenHeight}));
}

TEST(Rect, EdgesBoundsAndIntersection) {
  const Rect a = Rect::FromEdges(10, 20, 30, 25);
  EXPECT_EQ(a, (Rect{10, 20, 20, 5}));
  EXPECT_EQ(a.Right(), 30);
  EXPECT_EQ(a.Bottom(), 25);
  EXPECT_FALSE(a.Empty());
  EXPECT_TRUE((Rect{10, 20, 0, 5}).Empty());
  EXPECT_TRUE((Rect{10, 20, 5, -1}).Empty());
  const Rect b{25, 0, 10, 21};
  EXPECT_EQ(Bounds(a, b), (Rect{10, 0, 25, 25}));
  EXPECT_EQ(Intersection(a, b), (Rect{25, 20, 5, 1}));
  EXPECT_TRUE(Intersection(a, Rect{40, 0, 5, 5}).Empty());
  EXPECT_TRUE((Size{0, 3}).Empty());
  EXPECT_EQ((Size{4, 3}), (Size{4, 3}));
  EXPECT_NE((Size{4, 3}), (Size{3, 4}));
}

}  // namespace
}  // namespace corvantis
