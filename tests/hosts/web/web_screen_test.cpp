// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_screen.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

std::uint32_t Word(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) | static_cast<std::uint32_t>(g) << 8 |
         static_cast<std::uint32_t>(b) << 16 | 0xFF000000U;
}

// What a page would show after each update: the RGBA copy, checked against
// the display seen through its palette.
void ExpectShows(const RgbaPicture& picture, const Display& display) {
  const RgbaPalette rgba = ToRgba(display.CurrentPalette());
  int wrong = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      const auto a = static_cast<std::size_t>(display.PixelAt(x, y)) * 4;
      if (picture.PixelAt(x, y) != Word(rgba[a], rgba[a + 1], rgba[a + 2])) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

class WebScreen : public ::testing::Test {
 protected:
  WebScreen() { display.SetGraphicsMode(); }

  DisplayChanges Update() { return shown.Update(display); }

  Display display;
  ShownDisplay shown;
};

TEST_F(WebScreen, FirstUpdateChangesEverything) {
  const DisplayChanges changes = Update();
  EXPECT_EQ(changes.firstRow, 0);
  EXPECT_EQ(changes.endRow, kScreenHeight);
  EXPECT_EQ(changes.attributes, 0xFFFF);
}

TEST_F(WebScreen, AnUnchangedDisplayChangesNothing) {
  Update();
  EXPECT_FALSE(Update().Any());
}

TEST_F(WebScreen, ChangedRowsAreTheSpanOfChangedPixels) {
  Update();
  display.PlotPixel(10, 100, 3);
  display.PlotPixel(630, 207, 5);
  const DisplayChanges changes = Update();
  EXPECT_EQ(changes.firstRow, 100);
  EXPECT_EQ(changes.endRow, 208);
  EXPECT_EQ(changes.attributes, 0);
  EXPECT_FALSE(Update().Any());
}

TEST_F(WebScreen, APaletteWriteChangesItsAttributeAlone) {
  Update();
  display.SetPaletteEntry(7, 0);
  display.SetPaletteEntry(12, 4144959);
  const DisplayChanges changes = Update();
  EXPECT_EQ(changes.endRow, 0);
  EXPECT_EQ(changes.attributes, (1U << 7) | (1U << 12));
  // Writing a colour an entry already has changes nothing.
  display.SetPaletteEntry(12, 4144959);
  EXPECT_FALSE(Update().Any());
}

TEST_F(WebScreen, ColoursAreExpandedFromSixBits) {
  display.SetPaletteEntry(1, MakePaletteValue(63, 21, 0));
  const RgbaPalette rgba = ToRgba(display.CurrentPalette());
  EXPECT_EQ(rgba[4], 255);
  EXPECT_EQ(rgba[5], 85);
  EXPECT_EQ(rgba[6], 0);
  EXPECT_EQ(rgba[7], 255);
}

TEST_F(WebScreen, TheRgbaPictureFollowsBuildUpAndCycling) {
  auto picture = std::make_unique<RgbaPicture>();
  picture->Apply(display, Update());
  ExpectShows(*picture, display);

  DrawFinishedPicture(display);
  const Rect built = picture->Apply(display, Update());
  ExpectShows(*picture, display);
  EXPECT_EQ(built, (Rect{0, 0, kScreenWidth, kScreenHeight}));

  // Passes of the ring: only the two attributes' pixels, inside the
  // streaks' bounds.
  int lit = kFirstRingAttribute;
  for (int pass = 0; pass < 12; ++pass) {
    StepPaletteRing(display, lit);
    const Rect rect = picture->Apply(display, Update());
    ExpectShows(*picture, display);
    EXPECT_GE(rect.x, 4);
    EXPECT_GE(rect.y, 4);
    EXPECT_LE(rect.x + rect.width, 636);
    EXPECT_LE(rect.y + rect.height, 476);
  }

  // The frame's colour: its pixels alone, which reach the edges.
  display.SetPaletteEntry(13, 0);
  EXPECT_EQ(picture->Apply(display, Update()), (Rect{0, 0, kScreenWidth, kScreenHeight}));
  ExpectShows(*picture, display);

  // New pixels, then a colour change of the attribute they took: each
  // attribute's runs of pixels are found again.
  display.DrawLine(100, 300, 200, 300, 11);
  const Rect line = picture->Apply(display, Update());
  EXPECT_EQ(line, (Rect{0, 300, kScreenWidth, 1}));
  display.SetPaletteEntry(11, 4144959);
  const Rect lineColour = picture->Apply(display, Update());
  EXPECT_EQ(lineColour, (Rect{100, 300, 101, 1}));
  ExpectShows(*picture, display);

  // An unused attribute's colour touches nothing.
  display.SetPaletteEntry(12, 4144959);
  EXPECT_EQ(picture->Apply(display, Update()).width, 0);
}

// A small changed rectangle is put as it is; from half the picture on, the
// whole picture is.
TEST(WebScreenPut, TheAreaToPutIsTheChangedOneOrTheWhole) {
  const Rect whole{0, 0, kScreenWidth, kScreenHeight};
  struct Case {
    Rect changed;
    Rect put;
  };
  const Case cases[] = {
      {{}, {}},
      {{100, 300, 101, 1}, {100, 300, 101, 1}},
      {{0, 0, kScreenWidth, kScreenHeight / 2 - 1}, {0, 0, kScreenWidth, kScreenHeight / 2 - 1}},
      {{0, 100, kScreenWidth, kScreenHeight / 2}, whole},
      {{320, 0, 320, kScreenHeight}, whole},
      {{4, 4, 632, 472}, whole},
      {whole, whole},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AreaToPut(c.changed), c.put)
        << c.changed.x << "," << c.changed.y << " " << c.changed.width << "x" << c.changed.height;
  }
}

}  // namespace
}  // namespace corvantis
