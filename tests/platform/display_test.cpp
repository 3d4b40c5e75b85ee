// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/display.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "platform/font.h"

namespace corvantis {
namespace {

using Point = std::pair<int, int>;

// Draws on a Display and reads the screen back to check what an operation did to the pixels, the
// palette and the change stamps. The fixture gives each test its own display, already in graphics
// mode, because drawing before that is a fault. Shapes are checked by gathering the points that
// hold one attribute and comparing them with a set worked out by hand, so a missing pixel and a
// stray one both fail. Bad arguments are checked by the number of the Fault they raise. The last
// two tests take a change number, draw, and then ask what is stamped newer than it.
class DisplayTest : public ::testing::Test {
 protected:
  void SetUp() override { display.SetGraphicsMode(); }

  // Scans the whole screen, so stray pixels far from the shape are found too. Attribute 0 gives
  // the blank pixels.
  std::set<Point> PixelsOf(int attribute) const {
    std::set<Point> found;
    for (int y = 0; y < kScreenHeight; ++y) {
      for (int x = 0; x < kScreenWidth; ++x) {
        if (display.PixelAt(x, y) == attribute) found.insert({x, y});
      }
    }
    return found;
  }

  // Returns 0 when nothing was thrown, which lets a table list good and bad arguments side by
  // side. An exception of another type is not caught here and fails the test.
  int FaultOf(const std::function<void()>& operation) {
    try {
      operation();
    } catch (const Fault& fault) {
      return fault.Number();
    }
    return 0;
  }

  Display display;
};

TEST_F(DisplayTest, GraphicsModeStartsBlackWithTheDefaultPalette) {
  display.PlotPixel(5, 5, 3);
  display.SetPaletteEntry(3, 0);
  display.SetGraphicsMode();
  EXPECT_EQ(PixelsOf(0).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));
  EXPECT_EQ(display.CurrentPalette(), kDefaultPalette);
  EXPECT_EQ(display.CurrentPalette()[0], 0U);
  EXPECT_EQ(display.CurrentPalette()[15], 0x3F3F3FU);
  EXPECT_EQ(display.CurrentPalette()[6], MakePaletteValue(42, 21, 0));  // brown
}

TEST_F(DisplayTest, ClearScreenBlanksEveryPixelButKeepsThePalette) {
  display.SetPaletteEntry(3, 0x010203);
  display.DrawLine(0, 0, 639, 479, 7);
  display.ClearScreen();
  EXPECT_EQ(PixelsOf(0).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));
  EXPECT_EQ(display.CurrentPalette()[3], 0x010203U);
}

TEST_F(DisplayTest, PaletteValuesAreCheckedComponentByComponent) {
  // Each colour component has a byte of its own and runs from 0 to 63. 0x3F3F3F is 63 in all
  // three, while 0x40, 0x4000 and 0x400000 each put 64 in one of them. 0x1000000 leaves the three
  // at zero and must still fault for its top byte.
  const struct {
    int attribute;
    std::int64_t value;
    int fault;
  } cases[] = {
      {0, 0, 0},      {15, 0x3F3F3F, 0}, {13, MakePaletteValue(57, 10, 10), 0},
      {16, 0, 5},     {-1, 0, 5},        {1, 0x40, 5},       // red 64
      {1, 0x4000, 5}, {1, 0x400000, 5},  {1, 0x1000000, 5},  // top byte
      {1, -1, 5},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FaultOf([&] { display.SetPaletteEntry(c.attribute, c.value); }), c.fault)
        << c.attribute << " " << c.value;
  }
  EXPECT_EQ(display.CurrentPalette()[13], MakePaletteValue(57, 10, 10));
}

TEST_F(DisplayTest, PaletteWritesNeverTouchPixels) {
  display.PlotPixel(10, 10, 4);
  const Pixels before = display.PixelBuffer();
  display.SetPaletteEntry(4, 0x3F3F3F);
  EXPECT_EQ(display.PixelBuffer(), before);
}

TEST_F(DisplayTest, CoordinatesRoundTiesToEven) {
  display.PlotPixel(0.5F, 1.5F, 9);   // (0, 2)
  display.PlotPixel(2.5F, 3.49F, 9);  // (2, 3)
  display.PlotPixel(4.51F, 5.5F, 9);  // (5, 6)
  // Rounding halves up would put the first two points at (1, 2) and (3, 3) instead.
  EXPECT_EQ(PixelsOf(9), (std::set<Point>{{0, 2}, {2, 3}, {5, 6}}));
}

TEST_F(DisplayTest, DrawingOffTheScreenIsClippedNotAFault) {
  display.PlotPixel(-1, 0, 9);
  display.PlotPixel(640, 0, 9);
  display.PlotPixel(0, 480, 9);
  // The circle reaches no further than -80 on either axis, so no part of it is visible.
  display.DrawCircle(-100, -100, 20, 9);
  display.DrawLine(-5, 10, -5, 10, 9);  // single points off every edge
  display.DrawLine(700, 10, 700, 10, 9);
  display.DrawLine(10, -3, 10, -3, 9);
  display.DrawLine(10, 500, 10, 500, 9);
  EXPECT_TRUE(PixelsOf(9).empty());
  EXPECT_EQ(display.ReadPixel(-1, 0), -1);
  EXPECT_EQ(display.ReadPixel(0, 480), -1);
  // Both coordinates round down to the last visible pixel, (639, 479), which is blank and reads 0.
  // Off the screen the answer is -1, which is no attribute.
  EXPECT_EQ(display.ReadPixel(639.4F, 479.4F), 0);
}

TEST_F(DisplayTest, CoordinatesBeyondSixteenBitsOverflow) {
  // The tie goes to the even 32768, one more than sixteen bits hold. The range is checked after
  // rounding.
  EXPECT_EQ(FaultOf([&] { display.PlotPixel(32767.5F, 0, 1); }), 6);
  EXPECT_EQ(FaultOf([&] { display.DrawLine(0, 0, 0, -40000, 1); }), 6);
  EXPECT_EQ(FaultOf([&] { display.DrawCircle(10, 10, 32768, 1); }), 6);
  EXPECT_EQ(FaultOf([&] { display.ReadPixel(0, 1e6F); }), 6);
  // Both ends of the range are legal coordinates. The point is merely off the screen, so it is
  // clipped without a fault.
  EXPECT_EQ(FaultOf([&] { display.PlotPixel(-32768, 32767, 1); }), 0);
}

TEST_F(DisplayTest, AttributesOutsideTheSixteenAreIllegal) {
  EXPECT_EQ(FaultOf([&] { display.PlotPixel(1, 1, 16); }), 5);
  EXPECT_EQ(FaultOf([&] { display.DrawLine(1, 1, 2, 2, -1); }), 5);
  EXPECT_EQ(FaultOf([&] { display.SetTextColor(16); }), 5);
  // The fill attribute 1 is legal here, so the fault comes from the border attribute alone.
  EXPECT_EQ(FaultOf([&] { display.FloodFill(1, 1, 1, 16); }), 5);
}

// Uses no fixture, because the fixture's display would already be in graphics mode.
TEST(DisplayModes, DrawingNeedsTheGraphicsMode) {
  Display display;
  EXPECT_THROW(display.PlotPixel(1, 1, 1), Fault);
  display.SetGraphicsMode();
  display.RestoreTextMode();
  EXPECT_FALSE(display.InGraphicsMode());
  EXPECT_THROW(display.SetPaletteEntry(1, 0), Fault);
}

TEST_F(DisplayTest, LinesDrawBothEndsInEitherDirection) {
  // The longer axis advances a pixel at a time and the other is rounded. From (0, 0) to (2, 5), x
  // at rows 1 to 4 is 0.4, 0.8, 1.2 and 1.6, which gives 0, 1, 1 and 2.
  const struct {
    float x1, y1, x2, y2;
    std::set<Point> pixels;
  } cases[] = {
      {3, 3, 3, 3, {{3, 3}}},
      {1, 1, 4, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {4, 1, 1, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
      {2, 5, 2, 2, {{2, 2}, {2, 3}, {2, 4}, {2, 5}}},
      {0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {0, 0, 4, 2, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      // Halfway steps round away from the start, so a reversed line may differ.
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},
      {0, 0, 2, 5, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {2, 4}, {2, 5}}},
  };
  for (const auto& c : cases) {
    // The cases share one display and one attribute, so an earlier line left standing would count
    // as part of the next.
    display.ClearScreen();
    display.DrawLine(c.x1, c.y1, c.x2, c.y2, 5);
    EXPECT_EQ(PixelsOf(5), c.pixels) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
}

TEST_F(DisplayTest, LinesReachingFarOffScreenKeepTheirVisiblePixels) {
  // A line from the centre to far beyond the top-right corner: the visible
  // part is exactly that of the same line clipped by hand.
  display.DrawLine(320, 240, 20320, -9760, 5);
  const std::set<Point> drawn = PixelsOf(5);
  ASSERT_FALSE(drawn.empty());
  for (int i = 0; i <= 20000; ++i) {
    const int x = 320 + i;
    // The line falls one row for every two columns, with halves rounded away from the start. For i
    // = 1 the quotient is 40000 / 40000 = 1, so y is 239; for i = 2 it is 60000 / 40000, cut to 1,
    // so y is 239 again.
    const int y = 240 - static_cast<int>((2LL * i * 10000 + 20000) / 40000);
    // The line leaves through the right edge: at i = 319 it is at (639, 80), long before it would
    // reach the top row.
    if (x < 640 && y >= 0) {
      EXPECT_TRUE(drawn.count({x, y})) << x << "," << y;
    }
  }
  // The loop above finds missing pixels. This one keeps what was drawn to the quarter of the
  // screen right of and above the start.
  for (const auto& [x, y] : drawn) EXPECT_TRUE(x >= 320 && y <= 240);
  // Entirely off-screen lines draw nothing.
  display.ClearScreen();
  // Each of these two lines crosses the screen's full range on one axis while staying outside it
  // on the other, so clipping has to look at both axes.
  display.DrawLine(-5000, -10, 5000, -10, 5);
  display.DrawLine(700, -300, 700, 800, 5);
  EXPECT_TRUE(PixelsOf(5).empty());
}

TEST_F(DisplayTest, BoxIsTheOutlineOnly) {
  display.DrawBox(10, 20, 13, 22, 2);
  EXPECT_EQ(PixelsOf(2), (std::set<Point>{{10, 20},
                                          {11, 20},
                                          {12, 20},
                                          {13, 20},
                                          {10, 21},
                                          {13, 21},
                                          {10, 22},
                                          {11, 22},
                                          {12, 22},
                                          {13, 22}}));
  display.ClearScreen();
  display.DrawBox(639, 479, 0, 0, 2);
  // The corners are given in reverse order here. The two full rows take 640 pixels each and
  // already hold the corners, which leaves 478 for each side, 2236 in all.
  EXPECT_EQ(PixelsOf(2).size(), static_cast<std::size_t>(2 * 640 + 2 * 478));
}

TEST_F(DisplayTest, RadiusFourCircleIsTheTwentyFourPixelOutline) {
  display.DrawCircle(100, 100, 4, 15);
  std::set<Point> expected;
  // These offsets are mirrored into the four quadrants, and the set merges the doubles. (0, 4) and
  // (4, 0) give two points each and the other five give four each: 4 + 20 = 24.
  for (const auto& [dx, dy] :
       std::initializer_list<Point>{{0, 4}, {4, 0}, {1, 4}, {4, 1}, {2, 3}, {3, 2}, {3, 3}}) {
    for (const int sx : {-1, 1}) {
      for (const int sy : {-1, 1}) expected.insert({100 + sx * dx, 100 + sy * dy});
    }
  }
  ASSERT_EQ(expected.size(), 24U);
  EXPECT_EQ(PixelsOf(15), expected);
}

TEST_F(DisplayTest, FilledRadiusFourDotIsSixtyOnePixelsInNineRows) {
  display.DrawCircle(50, 60, 4, 15);
  // The fill uses the border's own attribute, so outline and inside are counted together: 24
  // outline pixels and 37 inside make 61.
  display.FloodFill(50, 60, 15, 15);
  const std::set<Point> dot = PixelsOf(15);
  EXPECT_EQ(dot.size(), 61U);
  // The rows run from y = 56 to y = 64, four either side of the centre, and the widths add up to
  // 61.
  const int widths[] = {3, 7, 7, 9, 9, 9, 7, 7, 3};
  for (int row = 0; row < 9; ++row) {
    int width = 0;
    for (const auto& p : dot) width += p.second == 56 + row ? 1 : 0;
    EXPECT_EQ(width, widths[row]) << "row " << row;
  }
}

TEST_F(DisplayTest, FillStopsAtTheBorderOnlyAndFillsOtherColours) {
  // A border ring of attribute 3 with a pixel of attribute 7 inside it and a
  // pixel of attribute 3 sealing a one-pixel hole.
  display.DrawBox(10, 10, 20, 20, 3);
  display.PlotPixel(12, 12, 7);
  display.PlotPixel(15, 15, 3);
  display.FloodFill(11, 11, 9, 3);
  const std::set<Point> filled = PixelsOf(9);
  // The ring encloses columns and rows 11 to 19, which is 81 pixels. Only (15, 15) holds the
  // border attribute and is left out; the pixel of attribute 7 is painted over.
  EXPECT_EQ(filled.size(), 9U * 9U - 1U);
  EXPECT_TRUE(filled.count({12, 12}));
  EXPECT_FALSE(filled.count({15, 15}));
  EXPECT_EQ(display.PixelAt(9, 9), 0);
  EXPECT_EQ(display.PixelAt(21, 15), 0);
}

TEST_F(DisplayTest, FillIsFourConnectedAndDoesNotLeakThroughDiagonals) {
  display.DrawLine(30, 40, 40, 30, 3);  // a diagonal wall
  display.DrawLine(30, 40, 30, 30, 3);
  display.DrawLine(30, 30, 40, 30, 3);
  // The start has x + y = 65 and the wall lies where x + y is 70. Wall pixels touch only at their
  // corners, so a fill that also stepped diagonally would slip from (34, 35) to (35, 36).
  display.FloodFill(32, 33, 8, 3);
  for (const auto& [x, y] : PixelsOf(8)) EXPECT_LT(x + y, 70) << x << "," << y;
  // Without this the loop above would pass on a fill that painted nothing.
  EXPECT_FALSE(PixelsOf(8).empty());
}

TEST_F(DisplayTest, FillDoesNothingOnTheBorderOrOffScreen) {
  display.PlotPixel(5, 5, 3);
  display.FloodFill(5, 5, 9, 3);
  display.FloodFill(-1, 5, 9, 3);
  display.FloodFill(5, 480, 9, 3);
  EXPECT_TRUE(PixelsOf(9).empty());
}

TEST_F(DisplayTest, FillOfTheWholeScreenNeedsNoDeepRecursion) {
  // A comb of vertical walls makes the region one long winding path.
  for (int x = 2; x < kScreenWidth; x += 2) {
    // Walls with x / 2 odd start at row 1 and leave row 0 open; the others end at row 478 and
    // leave row 479 open. The path therefore runs the full height between one wall and the next,
    // and a fill that nested a call per pixel would go very deep.
    const float top = (x / 2) % 2 == 0 ? 0.0F : 1.0F;
    display.DrawLine(static_cast<float>(x), top, static_cast<float>(x), top + 478, 1);
  }
  display.FloodFill(0, 0, 4, 1);
  EXPECT_EQ(PixelsOf(0).size(), 0U);
  display.ClearScreen();
  // Fill and border are the same attribute, so each painted pixel becomes border itself. The fill
  // must still reach the whole blank screen.
  display.FloodFill(320, 240, 6, 6);
  EXPECT_EQ(PixelsOf(6).size(), static_cast<std::size_t>(kScreenWidth * kScreenHeight));
}

TEST_F(DisplayTest, PrintRewritesTheWholeCellAndMovesTheCursorRight) {
  // Columns 8 to 23 cover two text cells. The first shows that dark glyph pixels are written as
  // well, the second that printing stays inside its own cell.
  for (int y = 0; y < 16; ++y)
    display.DrawLine(8, static_cast<float>(y), 23, static_cast<float>(y), 2);
  display.SetTextColor(15);
  display.SetTextCursor(1, 2);
  display.PrintText("T");
  // Each pixel of the cell is the glyph's: lit in the text colour, else
  // cleared.
  int lit = 0;
  for (int y = 0; y < 16; ++y) {
    // A glyph takes one byte a row, with the top bit leftmost, so bit 0x80 belongs to x = 8.
    const unsigned bits = kFont8x16[static_cast<std::size_t>('T' * kGlyphRows + y)];
    for (int x = 8; x < 16; ++x) {
      const bool on = (bits & (0x80U >> (x - 8))) != 0;
      lit += on ? 1 : 0;
      EXPECT_EQ(display.PixelAt(x, y), on ? 15 : 0) << x << "," << y;
    }
  }
  // A blank or a solid glyph would leave one half of the comparison above untested.
  ASSERT_GT(lit, 0) << "the font's T has no lit pixel";
  ASSERT_LT(lit, 8 * 16) << "the font's T has no dark pixel";
  EXPECT_EQ(display.PixelAt(16, 0), 2);  // next cell untouched
  display.PrintText(" ");                // the cursor moved on to column 3
  for (int y = 0; y < 16; ++y) {
    for (int x = 16; x < 24; ++x) ASSERT_EQ(display.PixelAt(x, y), 0);
  }
  // Goes back to the cell that holds the T: a space has to clear the lit pixels, not just move the
  // cursor.
  display.SetTextCursor(1, 2);
  display.PrintText(" ");
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) ASSERT_EQ(display.PixelAt(x, y), 0);
  }
}

TEST_F(DisplayTest, TextCursorStaysOnTheGrid) {
  // Rows run from 1 to 30 and columns from 1 to 80, the row first. Both count from one, so 0 is a
  // fault as well.
  EXPECT_EQ(FaultOf([&] { display.SetTextCursor(0, 1); }), 5);
  EXPECT_EQ(FaultOf([&] { display.SetTextCursor(31, 1); }), 5);
  EXPECT_EQ(FaultOf([&] { display.SetTextCursor(1, 81); }), 5);
  EXPECT_EQ(FaultOf([&] { display.SetTextCursor(30, 80); }), 0);
  display.SetTextColor(4);
  display.PrintText("AB");  // B wraps to the start of the next line: the screen scrolls
  // A was printed in the cell at x 632 to 639, y 464 to 479. One text row is 16 pixels, so after
  // the scroll the point looked at is (633, 452).
  EXPECT_EQ(display.PixelAt(8 * 79 + 1, 16 * 29 - 16 + 4), 4);  // A moved up one row
  bool lit = false;
  for (int y = 464; y < 480; ++y) {
    for (int x = 0; x < 8; ++x) lit = lit || display.PixelAt(x, y) == 4;
  }
  EXPECT_TRUE(lit);
}

// Whoever copies the display learns from the stamps where its copy went out
// of date: every row an operation changed is stamped above the change number
// taken before it, whatever the operation and wherever it reaches.
struct ChangeCase {
  const char* name;
  // Held as a function so that the test can record the screen and the change number first and run
  // the operation after.
  std::function<void(Display&)> operation;
};

TEST_F(DisplayTest, EveryChangedRowAndPaletteEntryIsStampedNewerThanTheCopy) {
  const ChangeCase cases[] = {
      {"point", [](Display& d) { d.PlotPixel(5, 477, 3); }},
      {"point off the screen", [](Display& d) { d.PlotPixel(-1, 10, 3); }},
      {"shallow line", [](Display& d) { d.DrawLine(3, 100, 630, 141, 5); }},
      {"steep line upwards", [](Display& d) { d.DrawLine(300, 470, 290, 2, 6); }},
      {"line from far off the screen", [](Display& d) { d.DrawLine(-9000, -7000, 200, 300, 7); }},
      {"line leaving through the bottom", [](Display& d) { d.DrawLine(600, 400, 20000, 9000, 8); }},
      {"line beside the screen", [](Display& d) { d.DrawLine(-50, 0, -50, 479, 8); }},
      {"line along the last row", [](Display& d) { d.DrawLine(0, 479, 639, 479, 9); }},
      {"box", [](Display& d) { d.DrawBox(10, 20, 200, 300, 10); }},
      {"circle across the top edge", [](Display& d) { d.DrawCircle(320, 2, 30, 11); }},
      {"fill inside a circle",
       [](Display& d) {
         d.DrawCircle(100, 100, 40, 12);
         d.FloodFill(100, 100, 13, 12);
       }},
      {"fill of the whole screen", [](Display& d) { d.FloodFill(0, 0, 14, 15); }},
      {"text",
       [](Display& d) {
         d.SetTextCursor(7, 3);
         d.PrintText("Hi");
       }},
      {"text scrolling the screen",
       [](Display& d) {
         d.SetTextCursor(30, 80);
         d.PrintText("AB");
       }},
      {"clear", [](Display& d) { d.ClearScreen(); }},
      {"palette", [](Display& d) { d.SetPaletteEntry(4, MakePaletteValue(1, 2, 3)); }},
      {"graphics mode again", [](Display& d) { d.SetGraphicsMode(); }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one display, so each starts from a fresh screen whatever the one before it
    // drew.
    display.SetGraphicsMode();
    // Something on every row, so that clearing changes them all.
    display.DrawLine(0, 0, 0, 479, 1);
    display.SetPaletteEntry(4, MakePaletteValue(9, 9, 9));
    const Pixels before = display.PixelBuffer();
    const Palette palette = display.CurrentPalette();
    // Taken after the setup above, so that the stamps of the setup do not count as changes.
    const Display::ChangeNumber copy = display.LatestChange();
    c.operation(display);
    std::array<bool, kScreenHeight> stamped{};
    int lastEnd = -1;
    display.ForEachChangedRowRun(copy, [&](int first, int end) {
      // The comparison is strict, so runs that touch must arrive as one: 0 to 8 followed by 8 to
      // 16 would fail. Starting lastEnd at -1 lets the first run begin at row 0.
      EXPECT_LT(lastEnd, first) << "runs apart and top to bottom";
      EXPECT_LT(first, end);
      for (int y = first; y < end; ++y) stamped[static_cast<std::size_t>(y)] = true;
      lastEnd = end;
    });
    for (int y = 0; y < kScreenHeight; ++y) {
      bool rowChanged = false;
      for (int x = 0; x < kScreenWidth; ++x) {
        const auto index = static_cast<std::size_t>(y * kScreenWidth + x);
        rowChanged = rowChanged || display.PixelAt(x, y) != before[index];
      }
      // Checked in one direction only. A stamped row whose pixels stayed the same costs a needless
      // copy, while a changed row without a stamp would leave the copy wrong.
      if (rowChanged) {
        EXPECT_TRUE(stamped[static_cast<std::size_t>(y)]) << "row " << y;
      }
    }
    for (int i = 0; i < kAttributeCount; ++i) {
      const auto entry = static_cast<std::size_t>(i);
      if (display.CurrentPalette()[entry] != palette[entry]) {
        EXPECT_GT(display.PaletteChange(i), copy) << "entry " << i;
      }
    }
    // Equality is allowed because an operation may change nothing, as with the point off the
    // screen.
    EXPECT_GE(display.LatestChange(), copy);
  }
}

// A host that copies only what is stamped must not be made to copy
// everything: a short line stamps the rows near it alone, a palette write its
// entry alone.
TEST_F(DisplayTest, SmallChangesStampOnlyWhatIsNearThem) {
  // Touches every row before the number is taken, so a report that ignored the number would return
  // the whole screen.
  display.DrawLine(0, 0, 639, 479, 1);
  const Display::ChangeNumber copy = display.LatestChange();
  display.DrawLine(100, 200, 104, 203, 2);
  const Display::ChangeNumber afterLine = display.LatestChange();
  display.SetPaletteEntry(5, 0);
  std::vector<std::pair<int, int>> runs;
  display.ForEachChangedRowRun(copy, [&](int first, int end) { runs.emplace_back(first, end); });
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_LE(runs[0].first, 200);
  EXPECT_GE(runs[0].second, 204);
  // Stamps are kept for bands of rows, and the line's rows 200 to 203 may lie across the edge
  // between two bands.
  EXPECT_LE(runs[0].second - runs[0].first, 2 * Display::kRowsPerChangeBand);
  int runsAfterLine = 0;
  display.ForEachChangedRowRun(afterLine, [&](int, int) { ++runsAfterLine; });
  EXPECT_EQ(runsAfterLine, 0) << "a palette write stamps no row";
  for (int i = 0; i < kAttributeCount; ++i) {
    // Compares both ways: entry 5 must be newer than the copy and the other entries must not be.
    EXPECT_EQ(display.PaletteChange(i) > copy, i == 5) << "entry " << i;
  }
}

}  // namespace
}  // namespace corvantis
