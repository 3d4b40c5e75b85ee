// The desktop icon made from the picture: its shape and how pixels are
// averaged into it.

#include "snapshot/icon.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace corvantis {
namespace {

const RgbPalette kPalette = [] {
  RgbPalette palette{};
  palette[1] = {200, 10, 30};
  palette[15] = {255, 255, 255};
  return palette;
}();

struct Rgba {
  std::uint8_t red, green, blue, alpha;
  bool operator==(const Rgba&) const = default;
};

Rgba At(const Icon& icon, int x, int y) {
  const auto side = static_cast<std::size_t>(icon.size);
  const std::size_t at = (static_cast<std::size_t>(y) * side + static_cast<std::size_t>(x)) * 4;
  return {icon.rgba[at], icon.rgba[at + 1], icon.rgba[at + 2], icon.rgba[at + 3]};
}

std::unique_ptr<Pixels> Filled(std::uint8_t attribute) {
  auto picture = std::make_unique<Pixels>();
  picture->fill(attribute);
  return picture;
}

class IconShape : public testing::TestWithParam<int> {};

// The picture spans the whole width; the bands above and below, which the
// 4:3 picture leaves in a square, are transparent, and nothing else is.
TEST_P(IconShape, TheFullWidthCentredBetweenTransparentBands) {
  const int size = GetParam();
  const Icon icon = MakeIcon(*Filled(1), kPalette, size);
  ASSERT_EQ(icon.size, size);
  ASSERT_EQ(icon.rgba.size(), static_cast<std::size_t>(size * size * 4));
  const int height = (size * 3 + 2) / 4;
  const int top = (size - height) / 2;
  for (int y = 0; y < size; ++y) {
    const bool inside = y >= top && y < top + height;
    const Rgba expected = inside ? Rgba{200, 10, 30, 255} : Rgba{0, 0, 0, 0};
    for (int x = 0; x < size; ++x) {
      ASSERT_EQ(At(icon, x, y), expected) << size << ": " << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, IconShape, testing::Values(16, 22, 48, 128, 256, 257, 640));

TEST(Icon, EachPixelIsTheRoundedAverageOfThePixelsItCovers) {
  // Black and white in a checkerboard: at half the width every icon pixel
  // covers two of each.
  auto picture = std::make_unique<Pixels>();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      (*picture)[static_cast<std::size_t>(y * kScreenWidth + x)] = (x + y) % 2 == 0 ? 15 : 0;
    }
  }
  const Icon half = MakeIcon(*picture, kPalette, 320);
  EXPECT_EQ(At(half, 0, 40), (Rgba{128, 128, 128, 255}));
  EXPECT_EQ(At(half, 319, 279), (Rgba{128, 128, 128, 255}));
  // At the picture's own width nothing is averaged.
  const Icon whole = MakeIcon(*picture, kPalette, 640);
  EXPECT_EQ(At(whole, 0, 80), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(At(whole, 1, 80), (Rgba{0, 0, 0, 255}));
}

TEST(Icon, AThinLineFadesRatherThanVanishes) {
  // One white column among black: shrunk eightfold (640 to 80), the icon
  // column that covers it is an eighth as bright, its neighbours black.
  auto picture = Filled(0);
  for (int y = 0; y < kScreenHeight; ++y) {
    (*picture)[static_cast<std::size_t>(y * kScreenWidth + 83)] = 15;
  }
  const Icon icon = MakeIcon(*picture, kPalette, 80);
  EXPECT_EQ(At(icon, 10, 40), (Rgba{32, 32, 32, 255}));
  EXPECT_EQ(At(icon, 9, 40), (Rgba{0, 0, 0, 255}));
  EXPECT_EQ(At(icon, 11, 40), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace corvantis
