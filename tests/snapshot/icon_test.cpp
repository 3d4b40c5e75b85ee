// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The desktop icon drawn from the picture: its shape, the streaks redrawn as
// lines, the banner and frame snapped to whole pixels, and no blended colour
// at any size.

#include "snapshot/icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "platform/palette_colours.h"
#include "scene/picture_roles.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

const RgbPalette kPalette = [] {
  RgbPalette palette{};
  palette[kBackgroundAttribute] = {5, 6, 7};
  palette[1] = {200, 10, 30};
  palette[2] = {10, 200, 30};
  palette[kFrameAttribute] = {230, 40, 40};
  palette[kDotAttribute] = {207, 207, 207};
  palette[kBannerAttribute] = {100, 100, 240};
  return palette;
}();

struct Rgba {
  std::uint8_t red, green, blue, alpha;
  bool operator==(const Rgba&) const = default;
  bool operator<(const Rgba& other) const {
    return std::tie(red, green, blue, alpha) <
           std::tie(other.red, other.green, other.blue, other.alpha);
  }
};

constexpr Rgba Opaque(const Rgb& colour) { return {colour.red, colour.green, colour.blue, 255}; }

// The rows of the picture's area in an icon of `size`.
int AreaHeight(int size) { return (size * 3 + 2) / 4; }
int AreaTop(int size) { return (size - AreaHeight(size)) / 2; }

// (x, y) in the picture's area.
Rgba At(const Icon& icon, int x, int y) {
  const auto side = static_cast<std::size_t>(icon.size);
  const std::size_t at =
      (static_cast<std::size_t>(AreaTop(icon.size) + y) * side + static_cast<std::size_t>(x)) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

std::unique_ptr<Pixels> Filled(std::uint8_t attribute) {
  auto picture = std::make_unique<Pixels>();
  picture->fill(attribute);
  return picture;
}

void Paint(Pixels& picture, int left, int top, int right, int bottom, std::uint8_t attribute) {
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      picture[static_cast<std::size_t>(y * kScreenWidth + x)] = attribute;
    }
  }
}

// A streak straight down column `x` of the picture, from row `from` to row
// `to` in segments of 40 rows, alternating attributes 1 and 2.
DrawnStreak Vertical(float x, float from, float to) {
  DrawnStreak streak{{{x, from}}, {}};
  for (float y = from; y < to; y += 40) {
    streak.points.push_back({x, std::min(y + 40, to)});
    streak.attributes.push_back(streak.attributes.size() % 2 == 0 ? 1 : 2);
  }
  return streak;
}

class IconShape : public testing::TestWithParam<int> {};

// The picture spans the whole width; the bands above and below, which the
// 4:3 picture leaves in a square, are transparent, and nothing else is.
TEST_P(IconShape, TheFullWidthCentredBetweenTransparentBands) {
  const int size = GetParam();
  const Icon icon = MakeIcon(*Filled(kBackgroundAttribute), kPalette, {}, size);
  ASSERT_EQ(icon.size, size);
  ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4));
  const int top = AreaTop(size);
  const int height = AreaHeight(size);
  for (int y = -top; y < size - top; ++y) {
    const bool inside = y >= 0 && y < height;
    const Rgba expected = inside ? Rgba{5, 6, 7, 255} : Rgba{0, 0, 0, 0};
    for (int x = 0; x < size; ++x) {
      ASSERT_EQ(At(icon, x, y), expected) << size << ": " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconShape, testing::Values(16, 22, 48, 128, 256, 257, 640));

// The frame, four pixels wide in the picture, is a ring of whole pixels in
// the icon: as wide as it is scaled down, rounded, never less than one, and
// nothing inside it is the frame's colour.
TEST(Icon, TheFrameIsARingOfWholePixels) {
  auto picture = Filled(kBackgroundAttribute);
  Paint(*picture, 0, 0, kScreenWidth, kScreenHeight, kFrameAttribute);
  Paint(*picture, 4, 4, kScreenWidth - 4, kScreenHeight - 4, kBackgroundAttribute);
  for (const auto& [size, width] :
       {std::pair{16, 1}, {48, 1}, {128, 1}, {256, 2}, {400, 3}, {640, 4}}) {
    const Icon icon = MakeIcon(*picture, kPalette, {}, size);
    const int height = AreaHeight(size);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < size; ++x) {
        const bool ring = x < width || x >= size - width || y < width || y >= height - width;
        const Rgba expected = ring ? Opaque(kPalette[kFrameAttribute]) : Rgba{5, 6, 7, 255};
        ASSERT_EQ(At(icon, x, y), expected) << size << ": " << x << "," << y;
      }
    }
  }
}

// At 64 pixels an icon pixel covers 10 x 10 of the picture's: it takes the
// banner's colour where at least a third of them are the banner's, and
// otherwise keeps what lies beneath.
TEST(Icon, TheBannerWhereItCoversAThirdOfAPixel) {
  auto picture = Filled(kBackgroundAttribute);
  Paint(*picture, 100, 200, 130, 220, kBannerAttribute);  // columns 10..12, rows 20..21
  Paint(*picture, 130, 200, 133, 220, kBannerAttribute);  // 3 of column 13's 10
  Paint(*picture, 140, 200, 144, 220, kBannerAttribute);  // 4 of column 14's 10
  Paint(*picture, 100, 230, 110, 233, kBannerAttribute);  // 3 of row 23's 10
  Paint(*picture, 100, 240, 110, 244, kBannerAttribute);  // 4 of row 24's 10
  const Icon icon = MakeIcon(*picture, kPalette, {}, 64);
  std::set<std::pair<int, int>> banner;
  for (int y = 0; y < AreaHeight(64); ++y) {
    for (int x = 0; x < 64; ++x) {
      const Rgba pixel = At(icon, x, y);
      if (pixel == Opaque(kPalette[kBannerAttribute]))
        banner.insert({x, y});
      else
        ASSERT_EQ(pixel, (Rgba{5, 6, 7, 255})) << x << "," << y;
    }
  }
  const std::set<std::pair<int, int>> expected{{10, 20}, {11, 20}, {12, 20}, {14, 20}, {10, 21},
                                               {11, 21}, {12, 21}, {14, 21}, {10, 24}};
  EXPECT_EQ(banner, expected);
}

// A streak comes back as a line one pixel wide in its segments' colours,
// where a shrunk picture would have faded it into the background.
TEST(Icon, AStreakIsALineOfItsSegmentsColours) {
  const std::vector<DrawnStreak> streaks{Vertical(323, 0, 80)};
  const Icon icon = MakeIcon(*Filled(kBackgroundAttribute), kPalette, streaks, 64);
  // Picture column 323 is icon column 32; rows 0..80 are icon rows 0..8,
  // the first segment's 0..4 (its end at row 4 drawn over by the next one).
  for (int y = 0; y < AreaHeight(64); ++y) {
    for (int x = 0; x < 64; ++x) {
      Rgba expected{5, 6, 7, 255};
      if (x == 32 && y <= 8) expected = Opaque(kPalette[y < 4 ? 1 : 2]);
      ASSERT_EQ(At(icon, x, y), expected) << x << "," << y;
    }
  }
}

// Where every streak would come closer than kIconStreakSpacing at the edge,
// only every n-th is drawn, and the backdrop dots are left out too.
TEST(Icon, StreaksThinnedWhereTheyWouldRunTogether) {
  auto picture = Filled(kBackgroundAttribute);
  Paint(*picture, 17, 300, 18, 301, kDotAttribute);
  std::vector<DrawnStreak> streaks;
  for (int i = 0; i < 60; ++i) streaks.push_back(Vertical(static_cast<float>(10 * i + 5), 0, 479));
  // 60 streaks 8 pixels apart want 480 pixels of edge: the 640-pixel icon
  // has 2240 and draws them all, the 64-pixel one 224 and draws every third.
  for (const auto& [size, every, dot] : {std::tuple{640, 1, true}, {64, 3, false}}) {
    const Icon icon = MakeIcon(*picture, kPalette, streaks, size);
    std::set<int> drawn;
    std::set<int> expected;
    for (int i = 0; i < 60; ++i) {
      const int column = (10 * i + 5) * size / kScreenWidth;
      if (i % every == 0) expected.insert(column);
      if (At(icon, column, AreaHeight(size) / 2) != Rgba{5, 6, 7, 255}) drawn.insert(column);
    }
    EXPECT_EQ(drawn, expected) << size;
    EXPECT_EQ(At(icon, 17 * size / kScreenWidth, 300 * AreaHeight(size) / kScreenHeight) ==
                  Opaque(kPalette[kDotAttribute]),
              dot)
        << size;
  }
}

class DesktopIcon : public testing::TestWithParam<int> {};

// The icons the desktops ask for, from the finished picture: each pixel one
// of the picture's colours, the frame all round, the banner, and the
// streaks standing out from the background rather than filling it.
TEST_P(DesktopIcon, CrispAtItsSize) {
  const int size = GetParam();
  Display display;
  DrawFinishedPicture(display);
  const RgbPalette palette = ToRgbPalette(display.CurrentPalette());
  const Icon icon = MakeIcon(display.PixelBuffer(), palette, RecordStreaks(), size);
  std::set<Rgba> colours;
  for (const Rgb& colour : palette) colours.insert(Opaque(colour));
  const int height = AreaHeight(size);
  int background = 0;
  int streak = 0;
  int banner = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < size; ++x) {
      const Rgba pixel = At(icon, x, y);
      ASSERT_TRUE(colours.count(pixel)) << size << ": " << x << "," << y << " is a blend";
      const bool edge = x == 0 || x == size - 1 || y == 0 || y == height - 1;
      if (edge) {
        ASSERT_EQ(pixel, Opaque(palette[kFrameAttribute])) << size << ": " << x << "," << y;
      } else if (pixel == Opaque(palette[kBackgroundAttribute])) {
        ++background;
      } else if (pixel == Opaque(palette[kBannerAttribute])) {
        ++banner;
      } else if (pixel != Opaque(palette[kFrameAttribute])) {
        ++streak;
      }
    }
  }
  const int inside = (size - 2) * (height - 2);
  EXPECT_GT(banner, 0) << size;
  EXPECT_GT(streak, inside / 10) << size;
  EXPECT_GT(background, inside * 4 / 10) << size;
}

INSTANTIATE_TEST_SUITE_P(Sizes, DesktopIcon, testing::Values(16, 22, 24, 32, 48, 64, 128, 256));

}  // namespace
}  // namespace corvantis
