// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/palette_table.h"

#include <gtest/gtest.h>

#include <cstddef>

#include "platform/display.h"

namespace corvantis {
namespace {

// Loads the table over the colours that graphics mode sets, then checks the packed values and that
// attributes outside the table are untouched. The mode has to be set first, as its defaults are
// what the table overwrites.
TEST(LoadPalette, GivesTheTableItsColoursAndLeavesTheRestAtTheDefaults) {
  Display display;
  display.SetGraphicsMode();
  LoadPalette(display);
  const Palette& palette = display.CurrentPalette();
  EXPECT_EQ(palette[13], 0x0A0A39U);  // blue 10, green 10, red 57 in the lowest byte
  EXPECT_EQ(RedOf(palette[13]), 57);
  EXPECT_EQ(palette[0], 0U);
  EXPECT_EQ(palette[1], MakePaletteValue(60, 60, 60));
  EXPECT_EQ(palette[4], MakePaletteValue(0, 40, 0));
  EXPECT_EQ(palette[14], MakePaletteValue(51, 51, 51));
  EXPECT_EQ(palette[15], MakePaletteValue(25, 25, 60));
  // The table has no entries for 5 to 12.
  for (std::size_t attribute = 5; attribute <= 12; ++attribute) {
    EXPECT_EQ(palette[attribute], kDefaultPalette[attribute]) << attribute;
  }
}

}  // namespace
}  // namespace corvantis
