// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <ostream>

#include "hosts/picture/picture_scaler.h"

namespace corvantis {
namespace {

struct FitCase {
  int width;
  int height;
  Rect expected;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const FitCase& c, std::ostream* out) { *out << c.width << "x" << c.height; }

class FitPictureTest : public testing::TestWithParam<FitCase> {};

TEST_P(FitPictureTest, LargestWholeFactorCentredElseLargestFourByThree) {
  const FitCase& c = GetParam();
  EXPECT_EQ(FitPicture(c.width, c.height), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Drawables, FitPictureTest,
    testing::Values(
        // Whole factors, letterboxed on the longer side.
        FitCase{640, 480, {0, 0, 640, 480}}, FitCase{1920, 1080, {320, 60, 1280, 960}},
        FitCase{1280, 1024, {0, 32, 1280, 960}}, FitCase{1279, 1024, {319, 272, 640, 480}},
        FitCase{2560, 1440, {320, 0, 1920, 1440}}, FitCase{3840, 2160, {640, 120, 2560, 1920}},
        FitCase{641, 481, {0, 0, 640, 480}}, FitCase{1920, 480, {640, 0, 640, 480}},
        // Too small for 1x: the largest 4:3 rectangle, shrunk.
        FitCase{639, 480, {0, 0, 639, 479}}, FitCase{640, 479, {1, 0, 638, 479}},
        FitCase{500, 400, {0, 12, 500, 375}}, FitCase{400, 500, {0, 100, 400, 300}},
        FitCase{320, 240, {0, 0, 320, 240}}, FitCase{1000, 100, {433, 0, 133, 100}},
        FitCase{1, 1, {}},
        // Nothing to draw into.
        FitCase{0, 0, {}}, FitCase{0, 480, {}}, FitCase{-5, 480, {}}));

}  // namespace
}  // namespace corvantis
