// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_painter.h"

#include <chafa.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "platform/display.h"
#include "scene/picture_roles.h"
#include "tests/hosts/terminal/pixel_terminals.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

using Cell = TerminalPainter::Cell;

constexpr std::uint32_t kFrameRed = 0xE72828;    // 57,10,10 expanded: 231,40,40
constexpr std::uint32_t kBannerBlue = 0x6565F3;  // 25,25,60 expanded: 101,101,243
constexpr std::uint32_t kDotGrey = 0xCFCFCF;     // 51,51,51 expanded
constexpr std::uint32_t kWhiteRgb = 0xFFFFFF;

// A terminal that understands exactly what the painter may send: cursor
// moves, 24-bit colours and reverse video, clearing, UTF-8 characters. Anything else, or a
// character written past the right edge, is a failure.
class ScreenModel {
 public:
  ScreenModel(int columns, int rows)
      : columns_(columns), rows_(rows), cells_(static_cast<std::size_t>(columns * rows)) {}

  void Apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<unsigned char>(bytes[i]);
      if (byte == 0x1B) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[') << "only CSI sequences expected at " << i;
        std::size_t end = i + 2;
        while (end < bytes.size() && (bytes[end] < 0x40 || bytes[end] > 0x7E)) ++end;
        ASSERT_LT(end, bytes.size());
        Csi(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
        continue;
      }
      ASSERT_GE(byte, 0x20) << "control character " << static_cast<int>(byte);
      char32_t c = byte;
      int more = 0;
      if (byte >= 0xF0) {
        c = byte & 0x07U;
        more = 3;
      } else if (byte >= 0xE0) {
        c = byte & 0x0FU;
        more = 2;
      } else if (byte >= 0xC0) {
        c = byte & 0x1FU;
        more = 1;
      }
      for (int k = 0; k < more; ++k) c = c << 6 | (static_cast<unsigned char>(bytes[++i]) & 0x3FU);
      ++i;
      ASSERT_TRUE(column_ >= 0 && column_ < columns_ && row_ >= 0 && row_ < rows_)
          << "character written off the screen at " << column_ << "," << row_;
      CellAt(column_, row_) =
          reverse_ ? Cell{c, background_, foreground_} : Cell{c, foreground_, background_};
      ++column_;
    }
  }

  Cell At(int column, int row) const {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }

 private:
  Cell& CellAt(int column, int row) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }

  static std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    for (;;) {
      const std::size_t end = text.find(';', start);
      const std::string field = text.substr(start, end - start);
      numbers.push_back(field.empty() ? 0 : std::stoi(field));
      if (end == std::string::npos) return numbers;
      start = end + 1;
    }
  }

  void Csi(const std::string& parameters, char final) {
    const std::vector<int> n = Numbers(parameters);
    switch (final) {
      case 'H':
        ASSERT_EQ(n.size(), 2U);
        row_ = n[0] - 1;
        column_ = n[1] - 1;
        return;
      case 'C':
        ASSERT_EQ(n.size(), 1U);
        column_ += std::max(1, n[0]);
        return;
      case 'J':
        ASSERT_EQ(n, std::vector<int>{2});
        for (Cell& cell : cells_) cell = Cell{U' ', background_, background_};
        return;
      case 'm':
        for (std::size_t k = 0; k < n.size(); ++k) {
          if (n[k] == 0) {
            foreground_ = 0xAAAAAA;  // a terminal's own default colours
            background_ = 0x123456;
            reverse_ = false;
          } else if (n[k] == 7 || n[k] == 27) {
            reverse_ = n[k] == 7;
          } else if ((n[k] == 38 || n[k] == 48) && k + 4 < n.size() && n[k + 1] == 2) {
            const auto rgb = static_cast<std::uint32_t>(n[k + 2] << 16 | n[k + 3] << 8 | n[k + 4]);
            (n[k] == 38 ? foreground_ : background_) = rgb;
            k += 4;
          } else {
            FAIL() << "unexpected SGR " << parameters;
          }
        }
        return;
      default:
        FAIL() << "unexpected CSI " << parameters << final;
    }
  }

  int columns_;
  int rows_;
  std::vector<Cell> cells_;
  int column_ = 0;
  int row_ = 0;
  std::uint32_t foreground_ = 0xAAAAAA;
  std::uint32_t background_ = 0x123456;
  bool reverse_ = false;
};

// What shows: a space only its background, a full block its foreground.
bool Shows(const Cell& cell, std::uint32_t rgb) {
  if (cell.symbol == U' ') return cell.background == rgb;
  if (cell.symbol == U'\u2588') return cell.foreground == rgb;
  return cell.foreground == rgb || cell.background == rgb;
}

Cell Visible(Cell cell) {
  if (cell.symbol == U' ') cell.foreground = cell.background;
  if (cell.symbol == U'\u2588') cell.background = cell.foreground;
  return cell;
}

constexpr TerminalSize kPane{160, 50, 0, 0};

class TerminalPainterTest : public testing::Test {
 protected:
  TerminalPainterTest() { DrawFinishedPicture(display_); }

  // A painter that starts afresh shows the display as it is now.
  static ScreenModel Fresh(const Display& display, const TerminalSize& size) {
    TerminalPainter painter(TerminalGraphics::kCells, size);
    std::string bytes;
    painter.Paint(display, bytes);
    ScreenModel screen(size.columns, size.rows);
    screen.Apply(bytes);
    return screen;
  }

  static void ExpectSameScreens(const ScreenModel& a, const ScreenModel& b,
                                const TerminalSize& size, const std::string& when) {
    int differences = 0;
    for (int y = 0; y < size.rows; ++y) {
      for (int x = 0; x < size.columns; ++x) {
        if (Visible(a.At(x, y)) != Visible(b.At(x, y)) && ++differences <= 3) {
          ADD_FAILURE() << when << ": cell " << x << "," << y << " differs";
        }
      }
    }
    EXPECT_EQ(differences, 0) << when;
  }

  Display display_;
};

TEST(FitPictureInTerminal, KeepsFourToThreeCentredInCells) {
  struct Case {
    TerminalSize size;
    PictureLayout layout;  // left, top, columns, rows
  };
  const Case cases[] = {
      {{160, 50, 0, 0}, {13, 0, 133, 50}},
      {{80, 24, 0, 0}, {8, 0, 64, 24}},
      {{100, 40, 0, 0}, {0, 1, 100, 38}},
      {{160, 50, 1600, 1000}, {13, 0, 133, 50}},  // 10x20 cells, as assumed
      {{160, 50, 1280, 400}, {46, 0, 67, 50}},    // square cells
      {{1, 1, 0, 0}, {0, 0, 1, 1}},
      // Cells of 20000x20000 pixels are no real screen's: as if untold.
      {{160, 50, 3200000, 1000000}, {13, 0, 133, 50}},
      // Larger than the largest box: the picture takes the box, centred.
      {{10000, 10000, 0, 0}, {4840, 4940, 320, 120}},
      {{1000, 300, 8000, 4800}, {340, 90, 320, 120}},
  };
  for (const Case& c : cases) {
    const PictureLayout got = FitPictureInTerminal(TerminalGraphics::kCells, c.size);
    EXPECT_EQ(got.left, c.layout.left) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(got.top, c.layout.top) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(got.columns, c.layout.columns) << c.size.columns << "x" << c.size.rows;
    EXPECT_EQ(got.rows, c.layout.rows) << c.size.columns << "x" << c.size.rows;
  }
  EXPECT_EQ(FitPictureInTerminal(TerminalGraphics::kCells, {0, 0, 0, 0}).columns, 0);
}

TEST(FitPictureInTerminal, ShowsFullResolutionPixelsWhereTheyFitAndAboveTheLastRow) {
  const PictureLayout roomy = FitPictureInTerminal(TerminalGraphics::kSixel, {200, 60, 2000, 1200});
  EXPECT_EQ(roomy.pictureWidth, 640);
  EXPECT_EQ(roomy.pictureHeight, 480);
  EXPECT_EQ(roomy.columns, 64);
  EXPECT_EQ(roomy.rows, 24);
  EXPECT_EQ(roomy.left, 68);
  EXPECT_EQ(roomy.top, 17);

  // 80x24 cells of 8x16: 23 rows are 368 pixels, the picture is scaled down.
  const PictureLayout small = FitPictureInTerminal(TerminalGraphics::kKitty, {80, 24, 640, 384});
  EXPECT_EQ(small.pictureHeight, 368);
  EXPECT_EQ(small.pictureWidth, 490);
  EXPECT_EQ(small.rows, 23);
  EXPECT_LE(small.top + small.rows, 23);
}

// A terminal may count a sixel image's rows by its whole bands of six pixel
// rows (konsole does): the image's last band stays above the last row too,
// which costs the picture a row where the image would fill the height, and
// the picture starts at the top row.
TEST(FitPictureInTerminal, SixelBandsStayAboveTheLastRow) {
  struct Case {
    const char* name;
    TerminalSize size;
    int rows;
  };
  const Case cases[] = {
      {"konsole's 110x28 cells of 8x17", {110, 28, 882, 476}, 26},
      {"konsole's 40x12 cells of 8x17", {40, 12, 322, 204}, 10},
      {"foot's 80x24 cells of 7x14", {80, 24, 560, 336}, 22},
      {"foot's 40x12 cells of 7x14", {40, 12, 280, 168}, 10},
      // 23 rows of 12 pixels are whole bands.
      {"cells of 8x12", {80, 24, 640, 288}, 23},
  };
  for (const Case& c : cases) {
    const PictureLayout got = FitPictureInTerminal(TerminalGraphics::kSixel, c.size);
    EXPECT_EQ(got.rows, c.rows) << c.name;
    EXPECT_EQ(got.top, 0) << c.name;
    EXPECT_LE(got.top + SixelBandRows(got.rows * got.cellHeight, got.cellHeight), c.size.rows - 1)
        << c.name;
    EXPECT_LE(got.pictureHeight, got.rows * got.cellHeight) << c.name;
    EXPECT_GT(got.pictureHeight, (got.rows - 1) * got.cellHeight) << c.name;
  }
  // Kitty places its image by cells: the last row before the last is its.
  EXPECT_EQ(FitPictureInTerminal(TerminalGraphics::kKitty, {110, 28, 882, 476}).rows, 27);
}

// Whatever size the terminal claims, the picture stays inside it, in cells
// of a believable size, in an image of a sane size, with no product out of
// range on the way.
TEST(FitPictureInTerminal, HugeAndOverflowingSizesGiveASanePicture) {
  constexpr int kMost = 2147483647;
  const TerminalSize sizes[] = {
      {160, 50, 3200000, 1000000},
      {3, 3, 60000, 60000},
      {160, 50, kMost, kMost},
      {10000, 10000, 0, 0},
      {65535, 65535, 65535, 65535},
      {kMost, kMost, kMost, kMost},
      {kMost, 2, 0, 0},
      {2, kMost, 0, 0},
      {30, 30, 15360, 15360},
      {160, 50, -1600, -1000},
      {1, 2, kMost, kMost},
  };
  for (const TerminalSize& size : sizes) {
    for (const TerminalGraphics graphics : {TerminalGraphics::kCells, TerminalGraphics::kPalette,
                                            TerminalGraphics::kSixel, TerminalGraphics::kKitty}) {
      const PictureLayout got = FitPictureInTerminal(graphics, size);
      const std::string what = std::to_string(static_cast<int>(graphics)) + " in " +
                               std::to_string(size.columns) + "x" + std::to_string(size.rows) +
                               " cells, " + std::to_string(size.pixelWidth) + "x" +
                               std::to_string(size.pixelHeight) + " pixels";
      EXPECT_GE(got.columns, 1) << what;
      EXPECT_GE(got.rows, 1) << what;
      EXPECT_GE(got.left, 0) << what;
      EXPECT_GE(got.top, 0) << what;
      EXPECT_LE(got.columns, size.columns - got.left) << what;
      EXPECT_LE(got.rows, size.rows - got.top) << what;
      if (InCells(graphics)) {
        EXPECT_LE(got.columns, kLargestPictureColumns) << what;
        EXPECT_LE(got.rows, kLargestPictureRows) << what;
        continue;
      }
      EXPECT_LE(got.cellWidth, kLargestCellPixels) << what;
      EXPECT_LE(got.cellHeight, kLargestCellPixels) << what;
      EXPECT_LE(got.pictureWidth, kScreenWidth) << what;
      EXPECT_LE(got.pictureHeight, kScreenHeight) << what;
      EXPECT_LT(static_cast<long>(got.columns) * got.cellWidth, kScreenWidth + kLargestCellPixels)
          << what;
      EXPECT_LT(static_cast<long>(got.rows) * got.cellHeight, kScreenHeight + kLargestCellPixels)
          << what;
    }
  }
}

TEST(ChooseGraphics, PixelsOnlyWhereTheSizeInPixelsIsAScreensSize) {
  struct Case {
    TerminalSize size;
    bool pixels;
  };
  const Case cases[] = {
      {{160, 50, 1600, 1000}, true},
      {{30, 30, 15360, 15360}, true},  // 512x512 cells, the largest
      {{32, 32, 16384, 16384}, true},  // the largest window
      {{30, 30, 15390, 15360}, false},
      {{160, 50, 3200000, 1000000}, false},  // 20000x20000 cells
      {{160, 50, 480000, 150000}, false},    // 3000x3000 cells
      {{3, 3, 60000, 60000}, false},
      {{1000, 10, 16385, 160}, false},
      {{160, 50, 2147483647, 2147483647}, false},
      {{160, 50, 159, 1000}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelSizeBelievable(c.size), c.pixels)
        << c.size.pixelWidth << "x" << c.size.pixelHeight;
    EXPECT_EQ(ChooseGraphics({.sixel = true, .settablePalette = true}, c.size),
              c.pixels ? TerminalGraphics::kSixel : TerminalGraphics::kPalette)
        << c.size.pixelWidth << "x" << c.size.pixelHeight;
  }
}

TEST(ChooseGraphics, PixelsWhereTheyCanBePlacedElseThePaletteElseCells) {
  const TerminalSize withPixels{100, 30, 1000, 600};
  const TerminalSize withoutPixels{100, 30, 0, 0};
  struct Case {
    TerminalAbilities abilities;
    TerminalSize size;
    TerminalGraphics expected;
  };
  const Case cases[] = {
      {{.sixel = true}, withPixels, TerminalGraphics::kSixel},
      {{.sixel = true, .kitty = true}, withPixels, TerminalGraphics::kSixel},
      {{.kitty = true}, withPixels, TerminalGraphics::kKitty},
      {{}, withPixels, TerminalGraphics::kCells},
      {{.sixel = true, .kitty = true, .multiplexed = true}, withPixels, TerminalGraphics::kCells},
      {{.sixel = true, .kitty = true}, withoutPixels, TerminalGraphics::kCells},
      // xterm -ti vt340 can do both: pixels win.
      {{.sixel = true, .settablePalette = true}, withPixels, TerminalGraphics::kSixel},
      {{.sixel = true, .settablePalette = true}, withoutPixels, TerminalGraphics::kPalette},
      {{.settablePalette = true}, withPixels, TerminalGraphics::kPalette},
      // tmux: no pixels through it, but the palette of the terminal outside
      // where the pane is all that shows: as wide, as tall or a status line
      // shorter.
      {{.sixel = true,
        .multiplexed = true,
        .paletteThroughTmux = true,
        .outsideColumns = 100,
        .outsideRows = 31},
       withPixels,
       TerminalGraphics::kPalette},
      {{.multiplexed = true, .paletteThroughTmux = true, .outsideColumns = 100, .outsideRows = 30},
       withoutPixels,
       TerminalGraphics::kPalette},
      // Another pane beside (a column for the border at least) or below (a
      // row and the border), a window larger than the terminal, or no size
      // told: cells.
      {{.multiplexed = true, .paletteThroughTmux = true, .outsideColumns = 101, .outsideRows = 31},
       withoutPixels,
       TerminalGraphics::kCells},
      {{.multiplexed = true, .paletteThroughTmux = true, .outsideColumns = 100, .outsideRows = 32},
       withoutPixels,
       TerminalGraphics::kCells},
      {{.multiplexed = true, .paletteThroughTmux = true, .outsideColumns = 100, .outsideRows = 29},
       withoutPixels,
       TerminalGraphics::kCells},
      {{.multiplexed = true, .paletteThroughTmux = true}, withoutPixels, TerminalGraphics::kCells},
      {{.multiplexed = true, .outsideColumns = 100, .outsideRows = 31},
       withoutPixels,
       TerminalGraphics::kCells},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseGraphics(c.abilities, c.size), c.expected)
        << c.abilities.sixel << c.abilities.kitty << c.abilities.settablePalette
        << c.abilities.multiplexed << c.abilities.paletteThroughTmux << " "
        << c.abilities.outsideColumns << "x" << c.abilities.outsideRows << " " << c.size.pixelWidth;
  }
}

TEST_F(TerminalPainterTest, FirstFrameClearsAndShowsThePicture) {
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  std::string bytes;
  painter.Paint(display_, bytes);
  ASSERT_EQ(bytes.rfind("\x1b[0m\x1b[48;2;0;0;0m\x1b[2J", 0), 0U) << "starts with a clear";
  ScreenModel screen(kPane.columns, kPane.rows);
  screen.Apply(bytes);

  const PictureLayout& layout = painter.Layout();
  int blue = 0;
  for (int y = 0; y < layout.rows; ++y) {
    for (int x = 0; x < layout.columns; ++x) {
      const Cell shown = screen.At(layout.left + x, layout.top + y);
      EXPECT_EQ(Visible(shown), Visible(painter.Shown(x, y))) << x << "," << y;
      blue += Shows(shown, kBannerBlue) ? 1 : 0;
    }
  }
  EXPECT_GT(blue, 200);
  // The frame is four pixels wide, less than a cell: it shows all round.
  for (int x = 0; x < layout.columns; ++x) {
    EXPECT_TRUE(Shows(screen.At(layout.left + x, layout.top), kFrameRed)) << x;
    EXPECT_TRUE(Shows(screen.At(layout.left + x, layout.top + layout.rows - 1), kFrameRed)) << x;
  }
  for (int y = 0; y < layout.rows; ++y) {
    EXPECT_TRUE(Shows(screen.At(layout.left, layout.top + y), kFrameRed)) << y;
    EXPECT_TRUE(Shows(screen.At(layout.left + layout.columns - 1, layout.top + y), kFrameRed)) << y;
  }
  // The margins stay black.
  EXPECT_EQ(screen.At(0, 0), (Cell{U' ', 0, 0}));
  EXPECT_EQ(screen.At(kPane.columns - 1, kPane.rows - 1), (Cell{U' ', 0, 0}));
}

TEST_F(TerminalPainterTest, NothingIsSentWhenNothingChanged) {
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  std::string bytes;
  painter.Paint(display_, bytes);
  bytes.clear();
  painter.Paint(display_, bytes);
  EXPECT_EQ(bytes, "");
}

// Two turns of the palette ring, frame by frame: the terminal fed only the
// changes shows what a fresh full frame shows, and the changes are small.
TEST_F(TerminalPainterTest, ChangedCellsAloneBringTheScreenUpToDate) {
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  ScreenModel screen(kPane.columns, kPane.rows);
  std::string first;
  painter.Paint(display_, first);
  screen.Apply(first);
  int lit = kFirstRingAttribute;
  display_.SetPaletteEntry(lit, kWhite);
  for (int pass = 1; pass <= 22; ++pass) {
    StepPaletteRing(display_, lit);
    std::string bytes;
    painter.Paint(display_, bytes);
    screen.Apply(bytes);
    // Once the first turn has darkened every streak, a pass changes few cells.
    if (pass > 10) {
      EXPECT_LT(bytes.size() * 4, first.size()) << "pass " << pass;
    }
    if (pass % 5 == 0 || pass > 20) {
      ExpectSameScreens(screen, Fresh(display_, kPane), kPane, "pass " + std::to_string(pass));
    }
  }
}

TEST_F(TerminalPainterTest, ChangedPixelsAreSentToo) {
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  ScreenModel screen(kPane.columns, kPane.rows);
  std::string bytes;
  painter.Paint(display_, bytes);
  screen.Apply(bytes);
  display_.DrawLine(20, 300, 600, 310, kDotAttribute);
  display_.PlotPixel(321, 5, kBannerAttribute);
  display_.DrawBox(100, 100, 140, 130, kBackgroundAttribute);
  bytes.clear();
  painter.Paint(display_, bytes);
  screen.Apply(bytes);
  ExpectSameScreens(screen, Fresh(display_, kPane), kPane, "after drawing");
}

TEST_F(TerminalPainterTest, RepaintClearsAndSendsEverythingAgain) {
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  std::string first;
  painter.Paint(display_, first);
  painter.Repaint();
  std::string again;
  painter.Paint(display_, again);
  EXPECT_EQ(again, first);
}

// In the running show every streak is dark but the lit attribute: its
// one-pixel segments, and the one-pixel stars, must stay visible at their
// own colour in cells of about 5x10 pixels (without thickening them first,
// libchafa keeps about two thirds of the streak cells and a third of the
// stars).
TEST_F(TerminalPainterTest, OnePixelStreaksAndStarsSurvive) {
  constexpr int kLit = kFirstRingAttribute + 2;
  for (int a = kFirstRingAttribute; a <= kLastRingAttribute; ++a) display_.SetPaletteEntry(a, 0);
  display_.SetPaletteEntry(kLit, kWhite);
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  std::string bytes;
  painter.Paint(display_, bytes);
  const PictureLayout& layout = painter.Layout();
  int whiteCells = 0;
  int whiteShown = 0;
  int starCells = 0;
  int starsShown = 0;
  for (int y = 0; y < layout.rows; ++y) {
    for (int x = 0; x < layout.columns; ++x) {
      bool white = false;
      bool star = false;
      for (int py = y * kScreenHeight / layout.rows; py < (y + 1) * kScreenHeight / layout.rows;
           ++py) {
        for (int px = x * kScreenWidth / layout.columns;
             px < (x + 1) * kScreenWidth / layout.columns; ++px) {
          white = white || display_.PixelAt(px, py) == kLit;
          star = star || display_.PixelAt(px, py) == kDotAttribute;
        }
      }
      const Cell cell = painter.Shown(x, y);
      whiteCells += white ? 1 : 0;
      whiteShown += white && Shows(cell, kWhiteRgb) ? 1 : 0;
      starCells += star ? 1 : 0;
      starsShown += star && Shows(cell, kDotGrey) ? 1 : 0;
    }
  }
  ASSERT_GT(whiteCells, 500);
  ASSERT_GT(starCells, 100);
  EXPECT_GT(whiteShown * 100, whiteCells * 85) << whiteShown << " of " << whiteCells;
  EXPECT_GT(starsShown * 100, starCells * 70) << starsShown << " of " << starCells;
}

TEST_F(TerminalPainterTest, PixelGraphicsSendAWholeImageWhenAnythingChanged) {
  for (const TerminalGraphics graphics : {TerminalGraphics::kSixel, TerminalGraphics::kKitty}) {
    TerminalPainter painter(graphics, {100, 40, 1000, 800});
    std::string first;
    painter.Paint(display_, first);
    const std::string introducer = graphics == TerminalGraphics::kSixel ? "\x1bP" : "\x1b_G";
    EXPECT_NE(first.find(introducer), std::string::npos);
    EXPECT_NE(first.find("\x1b[8;19H"), std::string::npos) << "placed at the picture's corner";
    std::string unchanged;
    painter.Paint(display_, unchanged);
    EXPECT_EQ(unchanged, "");
    display_.SetPaletteEntry(kFirstRingAttribute, kWhite);
    std::string changed;
    painter.Paint(display_, changed);
    EXPECT_NE(changed.find(introducer), std::string::npos);
    EXPECT_EQ(changed.find("\x1b[2J"), std::string::npos);
    display_.SetPaletteEntry(kFirstRingAttribute, 0);
  }
}

// Sixel images come in bands of six rows: a picture that fits must come
// out at 640x480 exactly all the same, in an image that covers its cells
// exactly.
TEST_F(TerminalPainterTest, SixelPictureIsNotScaledToWholeBands) {
  // Cells of 7x14: 35 rows of 490 pixels, not a whole number of bands.
  TerminalPainter painter(TerminalGraphics::kSixel, {100, 40, 700, 560});
  ASSERT_EQ(painter.Layout().pictureHeight, 480);
  std::string bytes;
  painter.Paint(display_, bytes);
  const Picture image = DecodeSixel(bytes);
  EXPECT_EQ(image.height, painter.Layout().rows * 14);
  EXPECT_EQ(image.width, painter.Layout().columns * 7);

  // The frame's red down the middle column: its rows are 0..3 and
  // 476..479, as in the picture.
  std::vector<int> redRows;
  for (int y = 0; y < image.height; ++y) {
    const std::int64_t colour = image.At(320, y);
    if (colour != kNothing && (colour >> 16) > 216 && (colour >> 8 & 0xFF) < 64 &&
        (colour & 0xFF) < 64) {
      redRows.push_back(y);
    }
  }
  EXPECT_EQ(redRows, (std::vector<int>{0, 1, 2, 3, 476, 477, 478, 479}));
}

// Which of a cell's 8x8 pixels a block element's symbol covers (U+2580 to
// U+259F, and the space), as rows of bits, the top row first and the
// leftmost pixel the highest bit; nothing for any other symbol.
std::optional<std::array<std::uint8_t, 8>> BlockPixels(char32_t symbol) {
  std::array<std::uint8_t, 8> rows{};
  const auto quadrants = [&](bool upperLeft, bool upperRight, bool lowerLeft, bool lowerRight) {
    for (int y = 0; y < 8; ++y) {
      const bool upper = y < 4;
      rows[static_cast<std::size_t>(y)] =
          static_cast<std::uint8_t>(((upper ? upperLeft : lowerLeft) ? 0xF0 : 0) |
                                    ((upper ? upperRight : lowerRight) ? 0x0F : 0));
    }
  };
  if (symbol == U' ') return rows;
  if (symbol == U'\u2580') {  // upper half
    quadrants(true, true, false, false);
  } else if (symbol >= U'\u2581' && symbol <= U'\u2588') {  // lower eighths
    for (int y = 8 - static_cast<int>(symbol - U'\u2580'); y < 8; ++y)
      rows[static_cast<std::size_t>(y)] = 0xFF;
  } else if (symbol >= U'\u2589' && symbol <= U'\u258F') {  // left eighths
    rows.fill(
        static_cast<std::uint8_t>(0xFFU << (8 - static_cast<int>(U'\u2590' - symbol)) & 0xFFU));
  } else if (symbol == U'\u2590') {  // right half
    quadrants(false, true, false, true);
  } else if (symbol == U'\u2594') {  // upper eighth
    rows[0] = 0xFF;
  } else if (symbol == U'\u2595') {  // right eighth
    rows.fill(0x01);
  } else if (symbol >= U'\u2596' && symbol <= U'\u259F') {  // quadrants
    static constexpr std::array<std::array<bool, 4>, 10> kQuadrants{{{false, false, true, false},
                                                                     {false, false, false, true},
                                                                     {true, false, false, false},
                                                                     {true, false, true, true},
                                                                     {true, false, false, true},
                                                                     {true, true, true, false},
                                                                     {true, true, false, true},
                                                                     {false, true, false, false},
                                                                     {false, true, true, false},
                                                                     {false, true, true, true}}};
    const auto& q = kQuadrants[static_cast<std::size_t>(symbol - U'\u2596')];
    quadrants(q[0], q[1], q[2], q[3]);
  } else {
    return std::nullopt;
  }
  return rows;
}

// Whether the edge of `cell` on side `side` (0 top, 1 bottom, 2 left, 3
// right) shows `frame` all along: the symbol's pixels there in the
// foreground, the others in the background.
bool EdgeInColour(const Cell& cell, int side, std::uint32_t frame) {
  const auto pixels = BlockPixels(cell.symbol);
  if (!pixels) return false;
  for (int i = 0; i < 8; ++i) {
    const int y = side == 0 ? 0 : side == 1 ? 7 : i;
    const int x = side == 2 ? 0 : side == 3 ? 7 : i;
    const bool symbol = ((*pixels)[static_cast<std::size_t>(y)] >> (7 - x) & 1U) != 0;
    if ((symbol ? cell.foreground : cell.background) != frame) return false;
  }
  return true;
}

// The frame is a line four pixels wide: in character cells at 80x24 and
// below, where a cell holds ten or more of the picture's pixels a side,
// every cell along the picture's edge shows it unbroken along its outer
// side (a corner along both), in every step of the ring, in a symbol every
// terminal draws to the cell's edges.
TEST(CellFrame, RunsUnbrokenAlongThePicturesEdge) {
  struct Case {
    const char* name;
    TerminalGraphics graphics;
    TerminalSize size;
  };
  const Case cases[] = {
      {"palette, 80x24", TerminalGraphics::kPalette, {80, 24, 0, 0}},
      {"palette, 80x24 of 7x14", TerminalGraphics::kPalette, {80, 24, 560, 336}},
      {"palette, 40x12", TerminalGraphics::kPalette, {40, 12, 0, 0}},
      {"cells, 80x24", TerminalGraphics::kCells, {80, 24, 0, 0}},
      {"cells, 80x24 of 7x14", TerminalGraphics::kCells, {80, 24, 560, 336}},
      {"cells, 40x12", TerminalGraphics::kCells, {40, 12, 0, 0}},
      {"cells, 20x6", TerminalGraphics::kCells, {20, 6, 0, 0}},
  };
  for (const Case& c : cases) {
    Display display;
    DrawFinishedPicture(display);
    TerminalPainter painter(c.graphics, c.size);
    const PictureLayout& layout = painter.Layout();
    const std::uint32_t frame =
        c.graphics == TerminalGraphics::kPalette
            ? static_cast<std::uint32_t>(kFirstPaletteEntry + kFrameAttribute)
            : kFrameRed;
    int lit = kFirstRingAttribute;
    for (int step = 0; step < kRingLength; ++step) {
      std::string bytes;
      painter.Paint(display, bytes);
      const int last = layout.columns - 1;
      const int bottom = layout.rows - 1;
      const auto expectEdge = [&](int column, int row, std::initializer_list<int> sides) {
        const Cell cell = painter.Shown(column, row);
        const bool shown = std::all_of(sides.begin(), sides.end(),
                                       [&](int side) { return EdgeInColour(cell, side, frame); });
        EXPECT_TRUE(shown) << c.name << ", step " << step << ": cell " << column << "," << row
                           << " shows U+" << std::hex << static_cast<std::uint32_t>(cell.symbol)
                           << " in " << cell.foreground << " on " << cell.background << std::dec;
      };
      for (int column = 1; column < last; ++column) {
        expectEdge(column, 0, {0});
        expectEdge(column, bottom, {1});
      }
      for (int row = 1; row < bottom; ++row) {
        expectEdge(0, row, {2});
        expectEdge(last, row, {3});
      }
      expectEdge(0, 0, {0, 2});
      expectEdge(last, 0, {0, 3});
      expectEdge(0, bottom, {1, 2});
      expectEdge(last, bottom, {1, 3});
      StepPaletteRing(display, lit);
    }
  }
}

// How many of the cells under the lit streak attribute show it, summed over
// one turn of the ring, and how many cells lie under it.
struct LitShare {
  int shown = 0;
  int cells = 0;
};

LitShare LitStreakCellsShown(TerminalGraphics graphics, const TerminalSize& size) {
  Display display;
  DrawFinishedPicture(display);
  TerminalPainter painter(graphics, size);
  std::string bytes;
  const PictureLayout& layout = painter.Layout();
  LitShare share;
  for (int lit = kFirstRingAttribute; lit <= kLastRingAttribute; ++lit) {
    for (int a = kFirstRingAttribute; a <= kLastRingAttribute; ++a)
      display.SetPaletteEntry(a, a == lit ? kWhite : 0);
    bytes.clear();
    painter.Paint(display, bytes);
    for (int y = 0; y < layout.rows; ++y) {
      for (int x = 0; x < layout.columns; ++x) {
        bool under = false;
        for (int py = y * kScreenHeight / layout.rows;
             py < (y + 1) * kScreenHeight / layout.rows && !under; ++py) {
          for (int px = x * kScreenWidth / layout.columns;
               px < (x + 1) * kScreenWidth / layout.columns && !under; ++px) {
            under = display.PixelAt(px, py) == lit;
          }
        }
        if (!under) continue;
        ++share.cells;
        // In palette mode a cell shows the lit attribute by its entry.
        const std::uint32_t wanted = graphics == TerminalGraphics::kPalette
                                         ? static_cast<std::uint32_t>(kFirstPaletteEntry + lit)
                                         : kWhiteRgb;
        if (Shows(painter.Shown(x, y), wanted)) ++share.shown;
      }
    }
  }
  return share;
}

// A cell shows two colours: where a streak meets another attribute one of
// them is lost. The palette's cells are fixed for every colour to come, the
// coloured cells are made for the colours of the moment; the palette's may
// show the lit streak in at most a tenth fewer cells.
TEST(PaletteMode, ShowsTheLitStreakNearlyAsOftenAsColouredCells) {
  for (const TerminalSize size : {TerminalSize{160, 50, 0, 0}, TerminalSize{400, 120, 0, 0}}) {
    const LitShare cells = LitStreakCellsShown(TerminalGraphics::kCells, size);
    const LitShare palette = LitStreakCellsShown(TerminalGraphics::kPalette, size);
    ASSERT_EQ(cells.cells, palette.cells);
    std::printf("%dx%d: lit streak shown in %d of %d cells in colours, %d in the palette\n",
                size.columns, size.rows, cells.shown, cells.cells, palette.shown);
    EXPECT_GE(palette.shown * 10, cells.shown * 9)
        << size.columns << "x" << size.rows << ": palette " << palette.shown << ", colours "
        << cells.shown << " of " << cells.cells;
  }
}

// The colour numbers that follow "38;5;" and "48;5;" in `bytes`.
std::vector<int> IndexedColours(const std::string& bytes) {
  std::vector<int> numbers;
  for (const char* introducer : {"38;5;", "48;5;"}) {
    for (std::size_t at = bytes.find(introducer); at != std::string::npos;
         at = bytes.find(introducer, at + 1)) {
      numbers.push_back(std::atoi(bytes.c_str() + at + 5));
    }
  }
  return numbers;
}

TEST_F(TerminalPainterTest, PaletteModeDrawsOnceInEntriesThenSendsOnlyTheChangedEntries) {
  TerminalPainter painter(TerminalGraphics::kPalette, kPane);
  std::string first;
  painter.Paint(display_, first);
  // Every entry's colour first, one to a sequence, then cells in entries
  // 240..255 only.
  ASSERT_EQ(first.rfind("\x1b]4;240;rgb:00/00/00\x07\x1b]4;241;rgb:", 0), 0U);
  const std::string frameEntry = std::to_string(kFirstPaletteEntry + kFrameAttribute);
  EXPECT_NE(first.find("\x1b]4;" + frameEntry + ";rgb:e7/28/28\x07"), std::string::npos)
      << "the frame's red";
  const std::size_t lastEntry = first.find("\x1b]4;255;rgb:");
  ASSERT_NE(lastEntry, std::string::npos);
  EXPECT_EQ(first.find("\x1b]4;", lastEntry + 1), std::string::npos);
  EXPECT_EQ(first.find("38;2;"), std::string::npos);
  EXPECT_EQ(first.find("48;2;"), std::string::npos);
  const std::vector<int> colours = IndexedColours(first);
  ASSERT_GT(colours.size(), 1000U);
  for (const int colour : colours) {
    ASSERT_GE(colour, kFirstPaletteEntry);
    ASSERT_LT(colour, kFirstPaletteEntry + kAttributeCount);
  }

  int lit = kFirstRingAttribute;
  for (int pass = 0; pass < 25; ++pass) {
    const int dark = lit;
    StepPaletteRing(display_, lit);
    std::string bytes;
    painter.Paint(display_, bytes);
    // Each entry in a sequence of its own (terminals take only the first of
    // several), and a NUL after the last, which xterm needs to show it.
    const std::string expected =
        "\x1b]4;" + std::to_string(kFirstPaletteEntry + std::min(dark, lit)) +
        ";rgb:" + (dark < lit ? "00/00/00" : "ff/ff/ff") + "\x07\x1b]4;" +
        std::to_string(kFirstPaletteEntry + std::max(dark, lit)) +
        ";rgb:" + (dark < lit ? "ff/ff/ff" : "00/00/00") + "\x07" + std::string(1, '\0');
    EXPECT_EQ(bytes, expected) << "pass " << pass;
    EXPECT_LE(bytes.size(), 64U);
  }
}

TEST_F(TerminalPainterTest, PaletteModeSendsTheCellsOfChangedPixels) {
  TerminalPainter painter(TerminalGraphics::kPalette, kPane);
  std::string bytes;
  painter.Paint(display_, bytes);
  bytes.clear();
  constexpr int kWithoutRole = 12;  // an attribute the picture leaves unused
  display_.DrawBox(300, 200, 340, 240, kWithoutRole);
  painter.Paint(display_, bytes);
  EXPECT_EQ(bytes.find("\x1b]4"), std::string::npos) << "no colour changed";
  EXPECT_NE(bytes.find(std::to_string(kFirstPaletteEntry + kWithoutRole) + "m"), std::string::npos);
  EXPECT_LT(bytes.size(), 2000U) << "only the cells around the box";
  EXPECT_FALSE(painter.ColoursOnly()) << "pixels changed";
  int lit = kFirstRingAttribute;
  StepPaletteRing(display_, lit);
  painter.Paint(display_, bytes);
  EXPECT_TRUE(painter.ColoursOnly()) << "a palette step alone";
  painter.Paint(display_, bytes);
  EXPECT_FALSE(painter.ColoursOnly()) << "nothing changed";
}

// The Linux console has 16 colours, and GNU screen passes 16 on for a
// terminal it names "screen": no 24-bit or 256-colour code may reach them,
// and their colours come from libchafa's entry for each.
TEST_F(TerminalPainterTest, SixteenColoursCarryNoTwentyFourBitCodes) {
  for (const char* name : {"TERM=linux", "TERM=screen"}) {
    std::string term = name;
    char* environment[] = {term.data(), nullptr};
    ChafaTermInfo* info = chafa_term_db_detect(chafa_term_db_get_default(), environment);
    TerminalPainter painter(TerminalGraphics::kCells, kPane, info, ColourDepth::k16);
    chafa_term_info_unref(info);
    std::string bytes;
    painter.Paint(display_, bytes);
    int lit = kFirstRingAttribute;
    for (int pass = 0; pass < 12; ++pass) {
      StepPaletteRing(display_, lit);
      painter.Paint(display_, bytes);
    }
    EXPECT_EQ(bytes.find("38;2;"), std::string::npos) << name;
    EXPECT_EQ(bytes.find("48;2;"), std::string::npos) << name;
    EXPECT_EQ(bytes.find(";5;"), std::string::npos) << name;
    EXPECT_NE(bytes.find("\x1b[97m"), std::string::npos) << name << ": no bright white lit streaks";
  }
}

// Inside tmux the entries go to the terminal outside, through tmux: each
// pass's entries and the NUL after them in one passthrough (tmux sends
// nothing after it that would make xterm show them), the cells as ever, in
// the pane.
TEST_F(TerminalPainterTest, PaletteThroughTmuxWrapsOnlyTheEntries) {
  TerminalPainter painter(TerminalGraphics::kPalette, kPane, nullptr, ColourDepth::k256, {}, true);
  std::string first;
  painter.Paint(display_, first);
  ASSERT_EQ(first.rfind("\x1bPtmux;\x1b\x1b]4;240;rgb:00/00/00\x07\x1b\x1b]4;241;rgb:", 0), 0U);
  const std::size_t end = first.find("\x1b\\");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(first.substr(end - 2, 4), std::string("\x07\0\x1b\\", 4));
  EXPECT_NE(first.rfind("\x1b\x1b]4;255;rgb:", end), std::string::npos);
  const std::string cells = first.substr(end + 2);
  EXPECT_EQ(cells.find("\x1b]4"), std::string::npos);
  EXPECT_EQ(cells.find("\x1bP"), std::string::npos);
  EXPECT_GT(IndexedColours(cells).size(), 1000U);

  // The next frame sends every entry again: tmux may have dropped the
  // first frame's, sent on the heels of a switch of screens.
  int lit = kFirstRingAttribute;
  StepPaletteRing(display_, lit);
  std::string second;
  painter.Paint(display_, second);
  EXPECT_EQ(second.rfind("\x1bPtmux;\x1b\x1b]4;240;rgb:00/00/00\x07", 0), 0U);
  EXPECT_NE(second.find("\x1b\x1b]4;255;rgb:"), std::string::npos);
  EXPECT_EQ(second.substr(second.size() - 4), std::string("\x07\0\x1b\\", 4));
  for (int pass = 0; pass < 12; ++pass) {
    const int dark = lit;
    StepPaletteRing(display_, lit);
    std::string bytes;
    painter.Paint(display_, bytes);
    const std::string expected =
        "\x1bPtmux;\x1b\x1b]4;" + std::to_string(kFirstPaletteEntry + std::min(dark, lit)) +
        ";rgb:" + (dark < lit ? "00/00/00" : "ff/ff/ff") + "\x07\x1b\x1b]4;" +
        std::to_string(kFirstPaletteEntry + std::max(dark, lit)) +
        ";rgb:" + (dark < lit ? "ff/ff/ff" : "00/00/00") + "\x07" + std::string(1, '\0') + "\x1b\\";
    EXPECT_EQ(bytes, expected) << "pass " << pass;
  }
}

}  // namespace
}  // namespace corvantis
