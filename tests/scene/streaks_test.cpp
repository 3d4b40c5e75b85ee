// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/streaks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/numbers.h"
#include "scene/backdrop.h"
#include "scene/picture_roles.h"
#include "tests/scene/recording_display.h"

namespace corvantis {
namespace {

// The streaks as the program draws them: after the backdrop's 600 values.
class StreaksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    display.SetGraphicsMode();
    DrawBackdrop(display, numbers);
    display.lines.clear();
    DrawStreaks(display, numbers);
    // A new streak starts wherever the ring of attributes does not continue.
    for (std::size_t i = 0; i < display.lines.size(); ++i) {
      const bool continues =
          i > 0 &&
          display.lines[i].attribute ==
              display.lines[i - 1].attribute % kRingLength + kFirstRingAttribute &&
          display.lines[i].x2 == display.lines[i - 1].x1 &&
          display.lines[i].y2 == display.lines[i - 1].y1;
      if (continues) {
        ++segmentsPerStreak.back();
      } else {
        segmentsPerStreak.push_back(1);
      }
    }
  }

  RecordingDisplay display;
  Generator numbers;
  std::vector<int> segmentsPerStreak;
};

TEST_F(StreaksTest, TakesFourHundredTwentyValues) { EXPECT_EQ(numbers.Drawn(), 1020); }

TEST_F(StreaksTest, Draws140StreaksOf4916Segments) {
  EXPECT_EQ(display.lines.size(), 4916U);
  ASSERT_EQ(segmentsPerStreak.size(), 140U);
  for (const int segments : segmentsPerStreak) {
    EXPECT_GE(segments, 16);
    EXPECT_LE(segments, 41);
  }
}

TEST_F(StreaksTest, FirstStreakRunsStraightUpFromItsInnermostPoint) {
  ASSERT_FALSE(segmentsPerStreak.empty());
  EXPECT_EQ(segmentsPerStreak.front(), 38);
  const RecordingDisplay::Line& first = display.lines.front();
  // The new (outer) point first, the previous (inner) one second.
  EXPECT_EQ(first.x1, 320.0F);
  EXPECT_EQ(first.x2, 320.0F);
  EXPECT_FLOAT_EQ(first.y1, 190.56927F);
  EXPECT_FLOAT_EQ(first.y2, 191.65787F);
  // Starting draw 7, advanced twice: the first segment carries attribute 9.
  EXPECT_EQ(first.attribute, 9);
  // Radius exactly 15000 at an end depth of 320000 + 3 * 15000 plus a jitter
  // under 8200: the inner point lies 1200 * 15000 / endDepth above the centre.
  EXPECT_GT(240.0 - first.y2, 1200.0 * 15000.0 / (365000.0 + 8200.0));
  EXPECT_LE(240.0 - first.y2, 1200.0 * 15000.0 / 365000.0);
}

TEST_F(StreaksTest, LastSegmentOfEveryStreakReachesBeyondTheScreen) {
  std::size_t end = 0;
  for (const int segments : segmentsPerStreak) {
    end += static_cast<std::size_t>(segments);
    const RecordingDisplay::Line& last = display.lines[end - 1];
    const bool outside = std::fabs(last.x1 - 320) > 320 || std::fabs(240 - last.y1) > 240;
    EXPECT_TRUE(outside) << "streak ending at segment " << end;
  }
}

TEST_F(StreaksTest, MiddleOfTheScreenStaysEmpty) {
  for (const auto& line : display.lines) {
    const double inner = std::hypot(line.x2 - 320.0, line.y2 - 240.0);
    EXPECT_GT(inner, 47.0);
  }
}

}  // namespace
}  // namespace corvantis
