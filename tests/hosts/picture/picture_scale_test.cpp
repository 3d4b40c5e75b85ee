// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "hosts/picture/picture_scaler.h"
#include "platform/display.h"

namespace corvantis {
namespace {

// A picture in which every source pixel differs from its neighbours, so
// that a pixel taken from the wrong row or column shows.
Pixels Pattern() {
  Pixels pixels{};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // One step right adds 5, or 6 where x / 7 goes up, and one step down adds 3. In row 0, x = 6
      // gives 30 and x = 7 gives 35 + 1 = 36 before the modulo.
      pixels[static_cast<std::size_t>(y * kScreenWidth + x)] =
          static_cast<std::uint8_t>((x * 5 + y * 3 + x / 7) % kAttributeCount);
    }
  }
  return pixels;
}

PixelLookup DistinctLookup() {
  PixelLookup lookup{};
  // The top byte is i + 1, so entry 0 is 0x01001234 and not zero. The low half, 0x1234, keeps each
  // entry apart from the 0xDEADBEEF that marks untouched pixels.
  for (std::size_t i = 0; i < lookup.size(); ++i)
    lookup[i] = 0x01000000U * static_cast<std::uint32_t>(i + 1) + 0x1234U;
  return lookup;
}

// The source pixel under the centre of target pixel `t` of `size`.
int Sample(int t, int size, int sourceSize) {
  // The 0.5 makes the arithmetic floating point, so nothing is cut off before floor. Shrinking 640
  // to 500, targets 0, 1 and 2 give 0.64, 1.92 and 3.2, hence sources 0, 1 and 3: source 2 is
  // skipped.
  return static_cast<int>(std::floor((t + 0.5) * sourceSize / size));
}

struct ScaleCase {
  const char* name;
  int surfaceWidth;
  int surfaceHeight;
  Rect rect;
};

class PictureScalerTest : public testing::TestWithParam<ScaleCase> {};

TEST_P(PictureScalerTest, DrawsEachPixelFromTheSourcePixelUnderItsCentreAndNothingElse) {
  const ScaleCase& c = GetParam();
  constexpr std::uint32_t kUntouched = 0xDEADBEEFU;
  const std::ptrdiff_t pitch = c.surfaceWidth + 7;  // rows padded, as surfaces may be
  std::vector<std::uint32_t> buffer(static_cast<std::size_t>(pitch * c.surfaceHeight), kUntouched);
  const Pixels pixels = Pattern();
  const PixelLookup lookup = DistinctLookup();

  PictureScaler scaler;
  scaler.SetTarget(c.rect);
  // Draw gets the buffer's first pixel, not the rectangle's corner, so the scaler must add the
  // offset itself. The pitch counts 32-bit pixels, not bytes.
  scaler.Draw(pixels, lookup, buffer.data(), pitch);

  int wrong = 0;
  for (int y = 0; y < c.surfaceHeight; ++y) {
    // Running to pitch instead of surfaceWidth checks the padding at the row ends too.
    for (int x = 0; x < pitch; ++x) {
      const bool inside = x >= c.rect.x && x < c.rect.x + c.rect.width && y >= c.rect.y &&
                          y < c.rect.y + c.rect.height;
      std::uint32_t expected = kUntouched;
      if (inside) {
        // Sample counts from the rectangle's own edge. In TwiceLetterboxed, x = 13 is target
        // column 3, and 3.5 * 640 / 1280 = 1.75 gives source column 1.
        const int sx = Sample(x - c.rect.x, c.rect.width, kScreenWidth);
        const int sy = Sample(y - c.rect.y, c.rect.height, kScreenHeight);
        expected = lookup[pixels[static_cast<std::size_t>(sy * kScreenWidth + sx)]];
      }
      const std::uint32_t actual = buffer[static_cast<std::size_t>(y * pitch + x)];
      // Each mismatch is counted, but only the first five are printed, so a wholly wrong picture
      // does not flood the log.
      if (actual != expected && ++wrong <= 5) {
        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << actual << " instead of "
                      << expected;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, PictureScalerTest,
    testing::Values(ScaleCase{"Once", 640, 480, {0, 0, 640, 480}},
                    ScaleCase{"TwiceLetterboxed", 1300, 1000, {10, 20, 1280, 960}},
                    ScaleCase{"ThreeTimes", 1920, 1440, {0, 0, 1920, 1440}},
                    ScaleCase{"FourTimes", 2600, 1930, {20, 5, 2560, 1920}},
                    ScaleCase{"FiveTimes", 3200, 2400, {0, 0, 3200, 2400}},
                    ScaleCase{"Halved", 400, 300, {40, 30, 320, 240}},
                    ScaleCase{"ShrunkUnevenly", 500, 400, {0, 12, 500, 375}},
                    ScaleCase{"Tiny", 8, 6, {0, 0, 8, 6}}),
    [](const testing::TestParamInfo<ScaleCase>& param) { return param.param.name; });

TEST(PictureScaler, RetargetingReplacesTheMaps) {
  PictureScaler scaler;
  scaler.SetTarget({0, 0, 1280, 960});
  scaler.SetTarget({0, 0, 640, 480});
  // Exactly the size of the second target, where source and target pixels coincide and one index
  // serves both. A column map left from 1280 would repeat source column 0 in column 1.
  std::vector<std::uint32_t> buffer(640 * 480, 0);
  const Pixels pixels = Pattern();
  const PixelLookup lookup = DistinctLookup();
  scaler.Draw(pixels, lookup, buffer.data(), 640);
  for (std::size_t i = 0; i < buffer.size(); ++i) {
    ASSERT_EQ(buffer[i], lookup[pixels[i]]) << i;
  }
}

TEST(XrgbLookup, ExpandsSixBitComponentsByBitReplicationIntoRedGreenBlue) {
  Palette palette{};
  palette[0] = MakePaletteValue(0, 0, 0);
  palette[1] = MakePaletteValue(63, 0, 0);
  // Replication is v << 2 | v >> 4: 42 becomes 168 | 2 = 0xAA, and 62 becomes 248 | 3 = 0xFB. The
  // top byte stays zero.
  palette[2] = MakePaletteValue(0, 42, 0);
  palette[3] = MakePaletteValue(0, 0, 21);
  palette[4] = MakePaletteValue(1, 32, 62);
  palette[5] = MakePaletteValue(63, 63, 63);
  const PixelLookup lookup = XrgbLookup(palette);
  EXPECT_EQ(lookup[0], 0x000000U);
  EXPECT_EQ(lookup[1], 0xFF0000U);
  EXPECT_EQ(lookup[2], 0x00AA00U);
  EXPECT_EQ(lookup[3], 0x000055U);
  EXPECT_EQ(lookup[4], 0x0482FBU);
  EXPECT_EQ(lookup[5], 0xFFFFFFU);
}

}  // namespace
}  // namespace corvantis
