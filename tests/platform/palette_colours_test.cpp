// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/palette_colours.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>

#include "platform/display.h"

namespace corvantis {
namespace {

// A palette value and its colour in 8 bits a component: each 6-bit
// component by bit replication, red in the low byte of the value and the
// high byte of the 0xRRGGBB form.
struct ColourCase {
  PaletteValue value;
  Rgb rgb;
  std::uint32_t rgb888;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << "value " << c.value; }

class PaletteColoursTest : public testing::TestWithParam<ColourCase> {};

TEST_P(PaletteColoursTest, ExpandsEachComponentByBitReplication) {
  EXPECT_EQ(ToRgb(GetParam().value), GetParam().rgb);
  EXPECT_EQ(ToRgb888(GetParam().value), GetParam().rgb888);
}

TEST_P(PaletteColoursTest, GivesEveryAttributeItsOwnColour) {
  Palette palette = kDefaultPalette;
  palette[7] = GetParam().value;
  const RgbPalette rgb = ToRgbPalette(palette);
  const Rgb888Palette rgb888 = ToRgb888Palette(palette);
  EXPECT_EQ(rgb[7], GetParam().rgb);
  EXPECT_EQ(rgb888[7], GetParam().rgb888);
  for (std::size_t a = 0; a < palette.size(); ++a) {
    EXPECT_EQ(rgb[a], ToRgb(palette[a])) << a;
    EXPECT_EQ(rgb888[a], ToRgb888(palette[a])) << a;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, PaletteColoursTest,
    testing::Values(ColourCase{MakePaletteValue(0, 0, 0), Rgb{0, 0, 0}, 0x000000},
                    ColourCase{MakePaletteValue(63, 63, 63), Rgb{255, 255, 255}, 0xFFFFFF},
                    ColourCase{MakePaletteValue(21, 42, 63), Rgb{85, 170, 255}, 0x55AAFF},
                    ColourCase{MakePaletteValue(1, 16, 32), Rgb{4, 65, 130}, 0x044182},
                    ColourCase{MakePaletteValue(63, 0, 0), Rgb{255, 0, 0}, 0xFF0000},
                    ColourCase{MakePaletteValue(0, 0, 63), Rgb{0, 0, 255}, 0x0000FF}));

}  // namespace
}  // namespace corvantis
