// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host's buffers kept in step: whichever buffer the compositor
// has released, after its update it shows the picture exactly, and the
// damage names every pixel in which it differs from the buffer shown
// before it.

#include "hosts/wayland/wayland_buffers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "hosts/picture/picture_scaler.h"
#include "platform/display.h"
#include "scene/picture_roles.h"
#include "tests/hosts/refreshing_events.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// Which buffer a compositor has released for each pass, by the number of
// buffers in turn: one it releases at once, two it keeps until the next
// commit replaces the one shown, and a third now and then while it holds
// two.
struct HoldCase {
  const char* name;
  std::vector<int> turns;  // repeated
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.name; }

class PictureBuffersTest : public testing::TestWithParam<HoldCase> {};

// A pass's buffers, the picture they should show, and what the screen shows.
struct Screen {
  Screen(int screenWidth, int screenHeight, int count)
      : width(screenWidth),
        height(screenHeight),
        size(static_cast<std::size_t>(screenWidth) * static_cast<std::size_t>(screenHeight)) {
    for (int i = 0; i < count; ++i) memory.emplace_back(size, 0U);
    shown.assign(size, 0U);
    buffers.SetSize({width, height});
    for (auto& pixels : memory) buffers.Add(pixels.data());
    scaler.SetTarget(FitPicture(width, height));
  }

  // Updates `number`, checks it against a fresh conversion and the damage
  // against the buffer shown before, and shows it.
  void Pass(int number, const Display& display, const std::string& what) {
    const PixelLookup lookup = XrgbLookup(display.CurrentPalette());
    const std::vector<Rect> damage = buffers.Update(number, display, lookup);
    const std::vector<Rect> bands = DamageBands(damage, kMostDamageRects);
    ASSERT_LE(bands.size(), static_cast<std::size_t>(kMostDamageRects)) << what;
    // The damage itself is already few enough: the bands are a bound only.
    ASSERT_LE(damage.size(), static_cast<std::size_t>(kMostDamageRects)) << what;
    std::vector<std::uint32_t> fresh(size, 0U);
    scaler.Draw(display.PixelBuffer(), lookup, fresh.data(), width);
    const std::vector<std::uint32_t>& pixels = memory[static_cast<std::size_t>(number)];
    std::vector<bool> named(size, false);
    std::vector<bool> banded(size, false);
    const auto mark = [&](const std::vector<Rect>& rects, std::vector<bool>& into) {
      for (const Rect& r : rects) {
        for (int y = r.y; y < r.y + r.height; ++y) {
          for (int x = r.x; x < r.x + r.width; ++x) {
            into[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] = true;
          }
        }
      }
    };
    mark(damage, named);
    mark(bands, banded);
    for (std::size_t i = 0; i < size; ++i) {
      const std::string at = what + " at " + std::to_string(i % static_cast<std::size_t>(width)) +
                             "," + std::to_string(i / static_cast<std::size_t>(width));
      ASSERT_EQ(pixels[i], fresh[i]) << "buffer " << number << ", " << at;
      if (pixels[i] != shown[i]) {
        ASSERT_TRUE(named[i]) << "undamaged change, " << at;
        ASSERT_TRUE(banded[i]) << "change outside the bands, " << at;
      }
    }
    shown = pixels;
  }

  int width;
  int height;
  std::size_t size;
  std::vector<std::vector<std::uint32_t>> memory;
  std::vector<std::uint32_t> shown;
  PictureBuffers buffers;
  PictureScaler scaler;
};

TEST_P(PictureBuffersTest, EachBufferShowsThePictureAndTheDamageHoldsEveryChange) {
  const std::vector<int>& turns = GetParam().turns;
  std::size_t turn = 0;
  int count = 0;
  for (const int number : turns) count = std::max(count, number + 1);
  Screen screen(700, 500, count);
  RefreshingEvents events(6000);
  Display display(&events);
  int passes = 0;
  const auto pass = [&](const std::string& what) {
    screen.Pass(turns[turn], display, what + ", pass " + std::to_string(++passes));
    turn = (turn + 1) % turns.size();
  };
  events.refresh = [&] { pass("build-up"); };
  DrawFinishedPicture(display);
  events.refresh = nullptr;
  int lit = kFirstRingAttribute;
  for (int step = 0; step < 15; ++step) {
    StepPaletteRing(display, lit);
    pass("palette step");
    if (testing::Test::HasFatalFailure()) return;
  }
  // A pass with nothing new changes nothing.
  EXPECT_FALSE(screen.buffers.Changed(display));
  // A line drawn and a colour changed at once.
  display.DrawLine(0, 0, 639, 479, 15);
  StepPaletteRing(display, lit);
  pass("a line and a step");
  StepPaletteRing(display, lit);
  pass("a step after the line");
}

INSTANTIATE_TEST_SUITE_P(Holds, PictureBuffersTest,
                         testing::Values(HoldCase{"released_at_once", {0}},
                                         HoldCase{"two_in_turn", {0, 1}},
                                         HoldCase{"a_third_now_and_then", {0, 1, 0, 2, 1, 2}}),
                         [](const testing::TestParamInfo<HoldCase>& c) {
                           return std::string(c.param.name);
                         });

TEST(PictureBuffers, ANewSizeDamagesAllOfTheFirstBuffer) {
  Display display;
  DrawFinishedPicture(display);
  Screen screen(1920, 1080, 2);
  screen.Pass(0, display, "at 1920x1080");
  screen.buffers.SetSize({2560, 1440});
  std::vector<std::uint32_t> larger(static_cast<std::size_t>(2560) * 1440, 0U);
  const int number = screen.buffers.Add(larger.data());
  EXPECT_TRUE(screen.buffers.Changed(display));
  const std::vector<Rect>& damage =
      screen.buffers.Update(number, display, XrgbLookup(display.CurrentPalette()));
  EXPECT_EQ(damage, (std::vector<Rect>{{0, 0, 2560, 1440}}));
}

// Once the picture stands, a pass damages the pixels of the two attributes
// it recolours and not much more: a compositor that draws with OpenGL
// copies every damaged pixel into its texture.
TEST(PictureBuffers, APaletteStepDamagesLittleMoreThanThePixelsItChanges) {
  for (const Size size : {Size{1920, 1080}, Size{2560, 1440}, Size{3840, 2160}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    Display display;
    DrawFinishedPicture(display);
    Screen screen(size.width, size.height, 2);
    screen.Pass(0, display, "the picture");
    int lit = kFirstRingAttribute;
    for (int step = 0; step < 10; ++step) {
      StepPaletteRing(display, lit);
      const PixelLookup lookup = XrgbLookup(display.CurrentPalette());
      const std::vector<Rect>& damage = screen.buffers.Update(1 - step % 2, display, lookup);
      long area = 0;
      for (const Rect& r : damage) area += static_cast<long>(r.width) * r.height;
      EXPECT_LE(damage.size(), static_cast<std::size_t>(kMostDamageRects));
      // Bands across the picture took in nearly all of it.
      const Rect picture = FitPicture(size.width, size.height);
      EXPECT_LT(area * 10, static_cast<long>(picture.width) * picture.height * 4)
          << "step " << step;
    }
  }
}

TEST(DamageBands, FewRectanglesStayAndManyBecomeBandsAroundThem) {
  const std::vector<Rect> few = {{0, 0, 5, 5}, {100, 100, 5, 5}};
  EXPECT_EQ(DamageBands(few, 4), few);
  std::vector<Rect> many;
  for (int i = 0; i < 40; ++i) many.push_back({10 * i, 20 * i, 3, 2});
  const std::vector<Rect> bands = DamageBands(many, 4);
  ASSERT_EQ(bands.size(), 4U);
  // Each band bounds the rectangles in its quarter of the height, 0..782.
  EXPECT_EQ(bands[0], (Rect{0, 0, 93, 182}));
  for (const Rect& rect : many) {
    bool inside = false;
    for (const Rect& band : bands) {
      inside = inside || (rect.x >= band.x && rect.y >= band.y &&
                          rect.x + rect.width <= band.x + band.width &&
                          rect.y + rect.height <= band.y + band.height);
    }
    EXPECT_TRUE(inside) << rect.x << "," << rect.y;
  }
}

}  // namespace
}  // namespace corvantis
