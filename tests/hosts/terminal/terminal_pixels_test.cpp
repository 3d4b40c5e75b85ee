// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "hosts/terminal/terminal_kitty.h"
#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_sixel.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "scene/picture_roles.h"
#include "show/driver.h"
#include "tests/hosts/terminal/pixel_terminals.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// The attribute the image's pixel (x, y) shows where the picture is
// `pictureWidth` x `pictureHeight` pixels at the image's top left, each a
// display pixel sampled nearest; -1 beyond the picture, where the image is
// black.
int ShownAttribute(const Display& display, int pictureWidth, int pictureHeight, int x, int y) {
  if (x >= pictureWidth || y >= pictureHeight) return -1;
  return display.PixelAt(x * kScreenWidth / pictureWidth, y * kScreenHeight / pictureHeight);
}

// What the display shows in an image of `width` x `height` pixels with the
// picture at `pictureWidth` x `pictureHeight` (its full 640x480 where the
// cells are large enough for it) at the top left, black to the edges.
Picture Expected(const Display& display, int width, int height, int pictureWidth = kScreenWidth,
                 int pictureHeight = kScreenHeight) {
  Picture picture{width, height, {}};
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < std::min(height, pictureHeight); ++y) {
    for (int x = 0; x < std::min(width, pictureWidth); ++x) {
      const int a = ShownAttribute(display, pictureWidth, pictureHeight, x, y);
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] =
          ToRgb888(display.CurrentPalette()[static_cast<std::size_t>(a)]);
    }
  }
  return picture;
}

// How far each of red, green and blue may be off in a sixel image: its
// colours are given in percent, each the nearest to the colour's 8 bits.
constexpr int kSixelTolerance = 1;
bool Near(std::int64_t a, std::int64_t b, int tolerance) {
  if (a == kNothing || b == kNothing) return a == b;
  for (int shift = 0; shift <= 16; shift += 8) {
    const int difference = static_cast<int>((a >> shift & 0xFF) - (b >> shift & 0xFF));
    if (difference > tolerance || difference < -tolerance) return false;
  }
  return true;
}

// The number of pixels of `shown` unlike `wanted` (of those `compared`),
// with the first few named.
int Differences(
    const Picture& shown, const Picture& wanted, int tolerance, const std::string& when,
    const std::function<bool(int, int)>& compared = [](int, int) { return true; }) {
  if (shown.width != wanted.width || shown.height != wanted.height) {
    ADD_FAILURE() << when << ": " << shown.width << "x" << shown.height << " shown, "
                  << wanted.width << "x" << wanted.height << " wanted";
    return -1;
  }
  int differences = 0;
  for (int y = 0; y < wanted.height; ++y) {
    for (int x = 0; x < wanted.width; ++x) {
      if (compared(x, y) && !Near(shown.At(x, y), wanted.At(x, y), tolerance) &&
          ++differences <= 3) {
        ADD_FAILURE() << when << ": pixel " << x << "," << y << " is " << std::hex << shown.At(x, y)
                      << ", not " << wanted.At(x, y) << std::dec;
      }
    }
  }
  return differences;
}

// A pixel terminal: kitty's, or one that shows each sixel image it gets.
class PixelTerminal {
 public:
  explicit PixelTerminal(TerminalGraphics graphics) : graphics_(graphics) {}
  void Apply(const std::string& bytes) {
    if (graphics_ == TerminalGraphics::kKitty) {
      kitty_.Apply(bytes);
    } else if (bytes.find("\x1bP") != std::string::npos) {
      sixel_ = DecodeSixel(bytes);
    }
  }
  const Picture& Shown() const {
    static const Picture kBlank;
    if (graphics_ == TerminalGraphics::kSixel) return sixel_;
    return kitty_.Shown() != nullptr ? *kitty_.Shown() : kBlank;
  }
  const KittyTerminal& Kitty() const { return kitty_; }

 private:
  TerminalGraphics graphics_;
  KittyTerminal kitty_;
  Picture sixel_;
};

struct PixelCase {
  const char* name;
  TerminalGraphics graphics;
  TerminalSize size;
};

// Cells of 10x20 hold the picture exactly; cells of 7x14 leave 4 columns
// and 10 rows of black at the right and bottom, and 490 rows are not whole
// bands of six. In 80x24 and 40x12 cells of 7x14 the picture is scaled
// down into images of 434x322 and 217x154 pixels, whose rows of RGB are
// not whole 4-byte words.
const PixelCase kPixelCases[] = {
    {"sixel_10x20", TerminalGraphics::kSixel, {100, 40, 1000, 800}},
    {"sixel_7x14", TerminalGraphics::kSixel, {100, 40, 700, 560}},
    {"sixel_80x24", TerminalGraphics::kSixel, {80, 24, 560, 336}},
    {"sixel_40x12", TerminalGraphics::kSixel, {40, 12, 280, 168}},
    {"kitty_10x20", TerminalGraphics::kKitty, {100, 40, 1000, 800}},
    {"kitty_7x14", TerminalGraphics::kKitty, {100, 40, 700, 560}},
    {"kitty_80x24", TerminalGraphics::kKitty, {80, 24, 560, 336}},
};

class PixelRingTest : public testing::TestWithParam<PixelCase> {
 protected:
  PixelRingTest() : painter_(GetParam().graphics, GetParam().size), terminal_(GetParam().graphics) {
    DrawFinishedPicture(display_);
    Pass();
  }

  // One pass: what it sent.
  std::string Pass() {
    std::string bytes;
    painter_.Paint(display_, bytes);
    terminal_.Apply(bytes);
    return bytes;
  }

  // A step of the ring: the terminal shows the display, exactly in kitty,
  // to the precision of the registers in a sixel image.
  std::string Step(const std::string& when) {
    StepPaletteRing(display_, lit_);
    const std::string bytes = Pass();
    const PictureLayout& layout = painter_.Layout();
    const Picture expected =
        Expected(display_, layout.columns * layout.cellWidth, layout.rows * layout.cellHeight,
                 layout.pictureWidth, layout.pictureHeight);
    const int tolerance = GetParam().graphics == TerminalGraphics::kKitty ? 0 : kSixelTolerance;
    EXPECT_EQ(Differences(terminal_.Shown(), expected, tolerance, when), 0);
    return bytes;
  }

  // Two turns of the ring, after which every step's image is made.
  void TurnTwice(const std::string& when) {
    for (int pass = 0; pass < 2 * kRingLength; ++pass)
      Step(when + ", pass " + std::to_string(pass));
  }

  Display display_;
  TerminalPainter painter_;
  PixelTerminal terminal_;
  int lit_ = kFirstRingAttribute;
};

// Once the picture stands, each step of the ring is made once: from the
// third turn on a sixel pass sends the bytes of the same step before, a
// kitty pass only makes another of the image's frames the current one.
TEST_P(PixelRingTest, TheStandingRingIsMadeOnceAndShownExactly) {
  TurnTwice("the first turns");
  const long made = painter_.ImagesMade();
  EXPECT_LE(made, 1 + 2 * kRingLength);
  std::vector<std::string> before;
  for (int pass = 0; pass < kRingLength; ++pass) before.push_back(Step("the third turn"));
  for (int pass = 0; pass < 2 * kRingLength; ++pass) {
    const std::string bytes = Step("turn " + std::to_string(4 + pass / kRingLength));
    if (GetParam().graphics == TerminalGraphics::kSixel) {
      EXPECT_EQ(bytes, before[static_cast<std::size_t>(pass % kRingLength)]) << "pass " << pass;
    } else {
      std::string expected;
      AppendKittyShowFrame(expected, terminal_.Kitty().Current() + 1);
      EXPECT_EQ(bytes, expected) << "pass " << pass;
      EXPECT_LE(bytes.size(), 22U);
    }
  }
  EXPECT_EQ(painter_.ImagesMade(), made) << "an image made again";
  if (GetParam().graphics == TerminalGraphics::kKitty) {
    EXPECT_EQ(terminal_.Kitty().Frames(), kRingLength);
    EXPECT_EQ(terminal_.Kitty().Deletes(), 1) << "only before the first image";
  }
}

// A colour outside the ring or a pixel changes what every step looks like:
// no image made before shows again.
TEST_P(PixelRingTest, AChangeOutsideTheRingIsShownInEveryStepAfter) {
  TurnTwice("the first turns");
  display_.SetPaletteEntry(kFrameAttribute, MakePaletteValue(0, 63, 0));
  TurnTwice("a green frame");
  display_.DrawBox(300, 200, 340, 240, kBannerAttribute);
  Pass();
  TurnTwice("a box drawn");
  // And then the ring stands again.
  const long made = painter_.ImagesMade();
  TurnTwice("standing again");
  EXPECT_EQ(painter_.ImagesMade(), made);
}

INSTANTIATE_TEST_SUITE_P(Pixels, PixelRingTest, testing::ValuesIn(kPixelCases),
                         [](const testing::TestParamInfo<PixelCase>& param) {
                           return std::string(param.param.name);
                         });

// The whole show at the pace of a real screen, in kitty: every refresh of
// the build-up sends only what changed, into the image shown, and the
// terminal shows exactly the display after each; nothing is deleted after
// the first frame, so no screenshot can find the screen blank.
TEST(KittyPixels, TheBuildUpSendsOnlyWhatChangedAndTheScreenIsNeverBlank) {
  MemoryHost host;
  host.drawingWorkPerRefresh = kDrawingWorkPerRefresh;
  const TerminalSize size{100, 40, 1000, 800};
  TerminalPainter painter(TerminalGraphics::kKitty, size);
  KittyTerminal terminal;
  std::size_t buildUpBytes = 0;
  std::size_t firstBytes = 0;
  long buildUp = 0;
  long passes = 0;
  host.onRefresh = [&](const Display& display, long refresh) {
    if (!display.InGraphicsMode() || passes > 3 * kRingLength) return;
    std::string bytes;
    painter.Paint(display, bytes);
    terminal.Apply(bytes);
    if (display.PaletteWrites() > 8) {
      if (++passes > 3 * kRingLength) host.TypeAt(refresh + 1, "q");
    } else if (firstBytes == 0) {
      firstBytes = bytes.size();
    } else {
      ++buildUp;
      buildUpBytes += bytes.size();
    }
    ASSERT_NE(terminal.Shown(), nullptr) << "refresh " << refresh;
    ASSERT_EQ(Differences(*terminal.Shown(), Expected(display, 640, 480), 0,
                          "refresh " + std::to_string(refresh)),
              0);
  };
  Machine machine(host);
  MemoryConsole console(false);
  EXPECT_EQ(RunShow(machine, console), 0);
  std::printf("kitty build-up: %ld refreshes, %zu bytes in all, the first frame %zu\n", buildUp,
              buildUpBytes, firstBytes);
  EXPECT_GT(buildUp, 3 * 60);
  EXPECT_EQ(terminal.Deletes(), 1);
  EXPECT_LE(terminal.Frames(), kRingLength);
}

// After a resize the host paints with a painter made afresh: the kitty
// image and its frames are made again from one image, shown exactly.
TEST(KittyPixels, AFreshPainterStartsAgainFromOneImage) {
  Display display;
  DrawFinishedPicture(display);
  KittyTerminal terminal;
  int lit = kFirstRingAttribute;
  for (const TerminalSize size :
       {TerminalSize{100, 40, 1000, 800}, TerminalSize{90, 40, 810, 720}}) {
    TerminalPainter painter(TerminalGraphics::kKitty, size);
    const PictureLayout& layout = painter.Layout();
    for (int pass = 0; pass <= 3 * kRingLength; ++pass) {
      if (pass > 0) StepPaletteRing(display, lit);
      std::string bytes;
      painter.Paint(display, bytes);
      terminal.Apply(bytes);
      if (pass == 0) {
        EXPECT_EQ(terminal.Frames(), 1);
      }
      ASSERT_NE(terminal.Shown(), nullptr);
      ASSERT_EQ(
          Differences(
              *terminal.Shown(),
              Expected(display, layout.columns * layout.cellWidth, layout.rows * layout.cellHeight),
              0, std::to_string(size.columns) + " columns, pass " + std::to_string(pass)),
          0);
    }
    EXPECT_EQ(terminal.Frames(), kRingLength);
  }
  EXPECT_EQ(terminal.Deletes(), 2) << "before each first image only";
}

// Scaled down, the parts sent while the pixels change add up to what a
// fresh painter sends whole.
TEST(KittyPixels, ScaledPartsAddUpToTheWholeImage) {
  const TerminalSize size{80, 24, 640, 384};  // the picture at 490x368
  Display display;
  display.SetGraphicsMode();
  TerminalPainter painter(TerminalGraphics::kKitty, size);
  KittyTerminal terminal;
  std::string bytes;
  painter.Paint(display, bytes);
  terminal.Apply(bytes);
  Display finished;
  DrawFinishedPicture(finished);
  // The finished picture, line by line down the screen.
  for (int y = 0; y < kScreenHeight; y += 7) {
    for (int x = 0; x < kScreenWidth; ++x) {
      for (int row = y; row < std::min(y + 7, kScreenHeight); ++row)
        display.PlotPixel(static_cast<float>(x), static_cast<float>(row), finished.PixelAt(x, row));
    }
    bytes.clear();
    painter.Paint(display, bytes);
    terminal.Apply(bytes);
    EXPECT_EQ(bytes.find("a=T"), std::string::npos);
  }
  for (int a = 0; a < kAttributeCount; ++a)
    display.SetPaletteEntry(a, finished.CurrentPalette()[static_cast<std::size_t>(a)]);
  bytes.clear();
  painter.Paint(display, bytes);
  terminal.Apply(bytes);

  TerminalPainter fresh(TerminalGraphics::kKitty, size);
  KittyTerminal freshTerminal;
  bytes.clear();
  fresh.Paint(display, bytes);
  freshTerminal.Apply(bytes);
  ASSERT_NE(terminal.Shown(), nullptr);
  ASSERT_NE(freshTerminal.Shown(), nullptr);
  EXPECT_EQ(Differences(*terminal.Shown(), *freshTerminal.Shown(), 0, "parts"), 0);
}

// A terminal that takes a sixel image to cover the cell rows of its whole
// bands of six pixel rows and one cell column more than its pixels, and
// clears those cells to a background of its own, as konsole 22.12 does:
// what each cell shows after `bytes` (a cleared screen, images, spaces).
class BandClearingTerminal {
 public:
  enum Cell : char { kBlack, kOwnBackground, kImage };

  BandClearingTerminal(int columns, int rows, int cellWidth, int cellHeight)
      : columns_(columns),
        rows_(rows),
        cellWidth_(cellWidth),
        cellHeight_(cellHeight),
        cells_(static_cast<std::size_t>(columns * rows), kOwnBackground) {}

  void Apply(const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (bytes.compare(at, 2, "\x1bP") == 0) {
        const std::size_t end = bytes.find("\x1b\\", at);
        ASSERT_NE(end, std::string::npos);
        Image(DecodeSixel(bytes.substr(at, end + 2 - at)));
        at = end + 2;
      } else if (bytes.compare(at, 2, "\x1b[") == 0) {
        const std::size_t end = bytes.find_first_not_of("0123456789;", at + 2);
        ASSERT_NE(end, std::string::npos);
        const std::string parameters = bytes.substr(at + 2, end - at - 2);
        if (bytes[end] == 'H') {
          row_ = std::stoi(parameters) - 1;
          column_ = std::stoi(parameters.substr(parameters.find(';') + 1)) - 1;
        } else if (bytes[end] == 'J') {
          std::fill(cells_.begin(), cells_.end(), kBlack);
        }
        at = end + 1;
      } else {
        if (bytes[at] == ' ') {
          ASSERT_TRUE(row_ < rows_ && column_ < columns_) << "a space off the screen";
          At(column_, row_) = kBlack;
          column_ = std::min(column_ + 1, columns_ - 1);
        }
        ++at;
      }
    }
  }

  Cell& At(int column, int row) {
    return cells_[static_cast<std::size_t>(row * columns_ + column)];
  }
  bool Scrolled() const { return scrolled_; }

 private:
  void Image(const Picture& image) {
    const int rows = SixelBandRows(image.height, cellHeight_);
    const int columns = (image.width + cellWidth_ - 1) / cellWidth_ + 1;
    // The cursor goes to the line below the image's rows.
    if (row_ + rows >= rows_) scrolled_ = true;
    for (int row = row_; row < std::min(row_ + rows, rows_); ++row) {
      for (int column = column_; column < std::min(column_ + columns, columns_); ++column) {
        const bool covered = (column - column_ + 1) * cellWidth_ <= image.width &&
                             (row - row_ + 1) * cellHeight_ <= image.height;
        At(column, row) = covered ? kImage : kOwnBackground;
      }
    }
  }

  int columns_, rows_, cellWidth_, cellHeight_;
  std::vector<Cell> cells_;
  int row_ = 0;
  int column_ = 0;
  bool scrolled_ = false;
};

// In such a terminal the picture fills cells of the image or black ones,
// and no cell of the terminal's own background is left, at every size,
// where the picture fills the height or leaves room.
TEST(SixelPixels, NoCellOfTheTerminalsOwnBackgroundIsLeft) {
  Display display;
  DrawFinishedPicture(display);
  for (const TerminalSize size : {TerminalSize{110, 28, 880, 476}, TerminalSize{40, 12, 320, 204},
                                  TerminalSize{80, 24, 560, 336}, TerminalSize{100, 40, 700, 560},
                                  TerminalSize{64, 25, 640, 400}}) {
    const std::string what = std::to_string(size.columns) + "x" + std::to_string(size.rows);
    TerminalPainter painter(TerminalGraphics::kSixel, size);
    BandClearingTerminal terminal(size.columns, size.rows, size.pixelWidth / size.columns,
                                  size.pixelHeight / size.rows);
    int lit = kFirstRingAttribute;
    for (int pass = 0; pass < 3; ++pass) {
      std::string bytes;
      painter.Paint(display, bytes);
      terminal.Apply(bytes);
      StepPaletteRing(display, lit);
    }
    EXPECT_FALSE(terminal.Scrolled()) << what;
    int own = 0;
    int image = 0;
    for (int row = 0; row < size.rows; ++row) {
      for (int column = 0; column < size.columns; ++column) {
        own += terminal.At(column, row) == BandClearingTerminal::kOwnBackground ? 1 : 0;
        image += terminal.At(column, row) == BandClearingTerminal::kImage ? 1 : 0;
      }
    }
    EXPECT_EQ(own, 0) << what;
    const PictureLayout& layout = painter.Layout();
    EXPECT_EQ(image, layout.columns * layout.rows) << what;
  }
}

// Images of few colours and of more than a terminal has registers for, of
// heights that are whole bands of six rows and of others, and wider than a
// sixel's longest repeat: a terminal shows each pixel in its colour, to the
// precision of the registers' percent, and draws nothing beyond the image.
TEST(SixelImage, EveryPixelInItsColour) {
  struct Case {
    const char* name;
    int width;
    int height;
    // The colour of pixel (x, y).
    std::function<std::uint32_t(int, int)> colour;
  };
  const Case cases[] = {
      {"one pixel", 1, 1, [](int, int) { return 0xE72828U; }},
      {"a band cut to five rows", 3, 5, [](int x, int y) { return x == y ? 0xFFFFFFU : 0U; }},
      {"two bands and one row", 4, 13,
       [](int x, int y) { return (x + y) % 3 == 0 ? 0x6565F3U : 0x000000U; }},
      {"long runs", 700, 12, [](int x, int y) { return x == 699 || y == 11 ? 0xE72828U : 0U; }},
      {"sixteen colours", 64, 48,
       [](int x, int y) { return static_cast<std::uint32_t>(x / 4 + y / 24) * 0x0F0F0FU; }},
      // All 256 greys, then each again with a little more red: those are
      // drawn in the grey they come next to.
      {"more colours than registers", 32, 16,
       [](int x, int y) {
         const auto n = static_cast<std::uint32_t>(y * 32 + x);
         return n % 256 * 0x010101U + (n >= 256 && n % 256 < 255 ? 0x010000U : 0U);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto stride = static_cast<std::size_t>(c.width) * 3 + 1;
    std::vector<std::uint8_t> rgb(stride * static_cast<std::size_t>(c.height), 0xAB);
    Picture wanted{c.width, c.height, {}};
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        const std::uint32_t colour = c.colour(x, y);
        std::uint8_t* at =
            rgb.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 3;
        at[0] = static_cast<std::uint8_t>(colour >> 16);
        at[1] = static_cast<std::uint8_t>(colour >> 8);
        at[2] = static_cast<std::uint8_t>(colour);
        wanted.pixels.push_back(colour);
      }
    }
    std::string sixels;
    std::vector<std::uint8_t> registers;
    AppendSixelImage(sixels, rgb.data(), c.width, c.height, stride, registers);
    const Picture shown = DecodeSixel(sixels);
    const int tolerance = kSixelTolerance + (std::string_view(c.name).starts_with("more") ? 1 : 0);
    EXPECT_EQ(Differences(shown, wanted, tolerance, c.name), 0);
    int defined = 0;
    for (std::size_t at = sixels.find('#'); at != std::string::npos;
         at = sixels.find('#', at + 1)) {
      const std::size_t end = sixels.find_first_not_of("0123456789", at + 1);
      if (sixels.compare(end, 3, ";2;") == 0) ++defined;
    }
    EXPECT_LE(defined, 256);
  }
}

}  // namespace
}  // namespace corvantis
