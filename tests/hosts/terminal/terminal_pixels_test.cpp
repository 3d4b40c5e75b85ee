#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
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

// What the display shows in an image of `width` x `height` pixels whose
// cells are large enough for the whole 640x480 picture: the picture at the
// top left, black to the edges.
Picture Expected(const Display& display, int width, int height) {
  Picture picture{width, height, {}};
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                     static_cast<std::size_t>(x)] =
          ToRgb888(display.CurrentPalette()[static_cast<std::size_t>(display.PixelAt(x, y))]);
    }
  }
  return picture;
}

// How far each of red, green and blue may be off in a sixel image: its
// colours are given in percent, and libchafa's palette for an image merges
// near colours (white may come out as 0xEDEDED).
constexpr int kSixelTolerance = 24;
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
// bands of six.
const PixelCase kPixelCases[] = {
    {"sixel_10x20", TerminalGraphics::kSixel, {100, 40, 1000, 800}},
    {"sixel_7x14", TerminalGraphics::kSixel, {100, 40, 700, 560}},
    {"kitty_10x20", TerminalGraphics::kKitty, {100, 40, 1000, 800}},
    {"kitty_7x14", TerminalGraphics::kKitty, {100, 40, 700, 560}},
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

  // A step of the ring. The kitty terminal shows the display exactly. The
  // sixel one shows what libchafa makes of it, whose palette of the image
  // merges rare colours (the star dots' grey, the first turn's greys): the
  // image a fresh painter makes now, in which the frame and the lit and the
  // darkened streaks are in their colours.
  std::string Step(const std::string& when) {
    StepPaletteRing(display_, lit_);
    const std::string bytes = Pass();
    const PictureLayout& layout = painter_.Layout();
    const Picture expected =
        Expected(display_, layout.columns * layout.cellWidth, layout.rows * layout.cellHeight);
    if (GetParam().graphics == TerminalGraphics::kKitty) {
      EXPECT_EQ(Differences(terminal_.Shown(), expected, 0, when), 0);
      return bytes;
    }
    EXPECT_EQ(Differences(terminal_.Shown(), Fresh(), 0, when), 0);
    const auto litDarkOrFrame = [&](int x, int y) {
      if (x >= kScreenWidth || y >= kScreenHeight) return false;
      const int a = display_.PixelAt(x, y);
      const PaletteValue colour = display_.CurrentPalette()[static_cast<std::size_t>(a)];
      return (IsRingAttribute(a) && (colour == 0 || colour == kWhite)) || a == kFrameAttribute;
    };
    EXPECT_EQ(Differences(terminal_.Shown(), expected, kSixelTolerance, when, litDarkOrFrame), 0);
    return bytes;
  }

  // The sixel image a fresh painter makes of the display, made once for
  // each palette until ForgetFresh.
  const Picture& Fresh() {
    const auto known = fresh_.find(display_.CurrentPalette());
    if (known != fresh_.end()) return known->second;
    TerminalPainter fresh(GetParam().graphics, GetParam().size);
    std::string bytes;
    fresh.Paint(display_, bytes);
    return fresh_[display_.CurrentPalette()] = DecodeSixel(bytes);
  }
  void ForgetFresh() { fresh_.clear(); }

  // Two turns of the ring, after which every step's image is made.
  void TurnTwice(const std::string& when) {
    for (int pass = 0; pass < 2 * kRingLength; ++pass)
      Step(when + ", pass " + std::to_string(pass));
  }

  Display display_;
  TerminalPainter painter_;
  PixelTerminal terminal_;
  int lit_ = kFirstRingAttribute;
  std::map<Palette, Picture> fresh_;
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
  ForgetFresh();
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

TEST(CutSixelsToHeight, CutsTheLastBandAndDeclaresTheHeight) {
  struct Case {
    const char* sixels;
    int height;
    const char* cut;
  };
  const Case cases[] = {
      // Two bands of 12 rows cut to 8: the last band keeps its top two rows.
      {"\x1b[3;5H\x1bP0;1;0q\"1;1;4;12#0;2;0;0;0#0!4~-#1!3~G\x1b\\", 8,
       "\x1b[3;5H\x1bP0;1;0q\"1;1;4;8#0;2;0;0;0#0!4~-#1!3B?\x1b\\"},
      // libchafa's '-' after the last band.
      {"\x1bP0;1;0q\"1;1;2;12#3~~-#3~~-\x1b\\", 7, "\x1bP0;1;0q\"1;1;2;7#3~~-#3@@-\x1b\\"},
      // One band, cut to five rows.
      {"\x1bP0;1;0q\"1;1;2;6#3;2;9;9;9#3~_\x1b\\", 5, "\x1bP0;1;0q\"1;1;2;5#3;2;9;9;9#3^?\x1b\\"},
      // Whole bands already.
      {"\x1bP0;1;0q\"1;1;2;6#3~~\x1b\\", 6, "\x1bP0;1;0q\"1;1;2;6#3~~\x1b\\"},
      // Bands for another height, or no raster attributes: left alone.
      {"\x1bP0;1;0q\"1;1;2;18#3~~\x1b\\", 8, "\x1bP0;1;0q\"1;1;2;18#3~~\x1b\\"},
      {"\x1bP0;1;0q#3~~\x1b\\", 4, "\x1bP0;1;0q#3~~\x1b\\"},
  };
  for (const Case& c : cases) {
    std::string sixels = c.sixels;
    CutSixelsToHeight(sixels, c.height);
    EXPECT_EQ(sixels, c.cut) << c.sixels;
  }
}

}  // namespace
}  // namespace corvantis
