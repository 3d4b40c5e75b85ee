// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host's buffers at the output's physical pixels, and where the
// picture goes in them, for the scales desktops use.

#include "hosts/wayland/wayland_sizes.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hosts/picture/picture_scaler.h"

namespace corvantis {
namespace {

// An output as sway and others describe it: mode, transform, whole scale
// and xdg-output's logical size.
OutputSize Output(int modeWidth, int modeHeight, int logicalWidth, int logicalHeight, int scale = 1,
                  int transform = 0) {
  // The mode is passed unturned, the logical size as it looks after the transform, so the turned
  // cases pair a mode of 1920x1080 with 720x1280. Zeros stand for what has not been told: a
  // logical 0x0 for no xdg-output, a mode of 0x0 for no mode yet, a scale of 0 for no
  // wl_output.scale.
  OutputSize output;
  output.modeWidth = modeWidth;
  output.modeHeight = modeHeight;
  output.logicalWidth = logicalWidth;
  output.logicalHeight = logicalHeight;
  output.scale = scale;
  output.transform = transform;
  return output;
}

// The same whole factor on both axes, as fractions over 1: Whole(2) is 2/1 by 2/1.
SurfaceScale Whole(int scale) { return {scale, 1, scale, 1}; }

// The cases pin an order of precedence. A preferred scale wins, even with no output. Next comes
// the mode over xdg's logical size, but only where the two make a fractional scale; where they are
// equal, or one is a whole multiple of the other, wl_output.scale is the answer. The same whole
// scale stands in while the mode or the logical size is missing, and without an output the scale
// is 1.
TEST(ScaleOf, TheMostDirectWordOfTheCompositor) {
  const struct {
    const char* name;
    // The preferred scale in 120ths, as fractional-scale-v1 sends it: 180 is 1.5 and 150 is 1.25.
    // 0 means that none has been told, which leaves the decision to the output.
    int scale120;
    std::optional<OutputSize> output;
    // The fraction is expected unreduced, since its terms show which source it came from: 180/120
    // is the preferred scale, 1920/1280 the mode over the logical width. On a turned output the
    // mode's sides are swapped first, giving 1080/720 by 1920/1280.
    SurfaceScale scale;
  } cases[] = {
      {"preferred 1.5 over wl_output.scale 2 and xdg's 1.5",
       180,
       Output(1920, 1080, 1280, 720, 2),
       {180, 120, 180, 120}},
      {"preferred 1 over wl_output.scale 2 and xdg's 1.5",
       120,
       Output(1920, 1080, 1280, 720, 2),
       {120, 120, 120, 120}},
      {"preferred 1.25 on no output yet", 150, std::nullopt, {150, 120, 150, 120}},
      {"wl_output.scale 2, xdg's logical size the mode (physical layout)", 0,
       Output(1920, 1080, 1920, 1080, 2), Whole(2)},
      {"wl_output.scale 2, xdg's logical size half the mode", 0, Output(3840, 2160, 1920, 1080, 2),
       Whole(2)},
      {"wl_output.scale 3, xdg's logical size the mode", 0, Output(3840, 2160, 3840, 2160, 3),
       Whole(3)},
      {"wl_output.scale 1, xdg's logical size the mode", 0, Output(1920, 1080, 1920, 1080),
       Whole(1)},
      {"xdg's fractional logical size without a preferred scale",
       0,
       Output(1920, 1080, 1280, 720, 2),
       {1920, 1280, 1080, 720}},
      {"xdg's fractional logical size, turned",
       0,
       Output(1920, 1080, 720, 1280, 2, 1),
       {1080, 720, 1920, 1280}},
      {"no xdg-output", 0, Output(3840, 2160, 0, 0, 2), Whole(2)},
      {"no mode yet", 0, Output(0, 0, 1280, 720, 2), Whole(2)},
      {"no output", 0, std::nullopt, Whole(1)},
  };
  for (const auto& c : cases) {
    // ScaleOf takes a pointer, null for no output, so the optional is opened here. The pointer
    // leads into the table and stays valid for the whole loop.
    const SurfaceScale scale = ScaleOf(c.scale120, c.output ? &*c.output : nullptr);
    // Each term is compared by itself. 180/120 and 1920/1280 are both 1.5, so comparing quotients
    // would not notice the wrong source being used.
    EXPECT_EQ(scale.widthNumerator, c.scale.widthNumerator) << c.name;
    EXPECT_EQ(scale.widthDenominator, c.scale.widthDenominator) << c.name;
    EXPECT_EQ(scale.heightNumerator, c.scale.heightNumerator) << c.name;
    EXPECT_EQ(scale.heightDenominator, c.scale.heightDenominator) << c.name;
  }
}

// With no preferred scale told, these cases go from the output's mode to the logical full-screen
// size and back to pixels, and must land on the mode exactly. 2880x1800 shows why each axis has a
// fraction of its own: the logical 1646x1029 is already rounded, and a plain 1.75 would give 1646
// * 1.75 = 2880.5 and 1029 * 1.75 = 1800.75, each a pixel too large once rounded. 1646 * 2880/1646
// is 2880 again.
TEST(PhysicalSize, FullScreenAtEachScaleIsTheModeAndThePictureAWholeMultiple) {
  const struct {
    const char* name;
    OutputSize output;
    Size logical;  // the full-screen configure
    Size buffer;
    // Left, top, width and height in buffer pixels: the largest whole multiple of 640x480 that
    // fits, centred. For 1920x1080 that is twice, 1280x960, with (1920 - 1280) / 2 = 320 at the
    // left and (1080 - 960) / 2 = 60 at the top. The portrait 1080x1920 is too narrow for 1280, so
    // the picture stays at 640x480.
    Rect picture;
  } cases[] = {
      // sway tells the next whole scale through wl_output: the mode against
      // the logical size decides.
      {"1920x1080 at 1.5",
       Output(1920, 1080, 1280, 720, 2),
       {1280, 720},
       {1920, 1080},
       {320, 60, 1280, 960}},
      {"2560x1440 at 1.25",
       Output(2560, 1440, 2048, 1152, 2),
       {2048, 1152},
       {2560, 1440},
       {320, 0, 1920, 1440}},
      {"3840x2160 at 2",
       Output(3840, 2160, 1920, 1080, 2),
       {1920, 1080},
       {3840, 2160},
       {640, 120, 2560, 1920}},
      {"2880x1800 at 1.75",
       Output(2880, 1800, 1646, 1029, 2),
       {1646, 1029},
       {2880, 1800},
       {480, 180, 1920, 1440}},
      // mutter in its physical layout gives xdg-output's logical size in
      // physical pixels: the whole scale decides.
      {"mutter's 1920x1080 at whole 2",
       Output(1920, 1080, 1920, 1080, 2),
       {960, 540},
       {1920, 1080},
       {320, 60, 1280, 960}},
      {"mutter's 2560x1600 at whole 2",
       Output(2560, 1600, 2560, 1600, 2),
       {1280, 800},
       {2560, 1600},
       {320, 80, 1920, 1440}},
      {"1920x1080 at 1",
       Output(1920, 1080, 1920, 1080),
       {1920, 1080},
       {1920, 1080},
       {320, 60, 1280, 960}},
      {"turned portrait 1080x1920 at 1.5",
       Output(1920, 1080, 720, 1280, 2, 1),
       {720, 1280},
       {1080, 1920},
       {220, 720, 640, 480}},
      {"no xdg-output: the whole scale",
       Output(3840, 2160, 0, 0, 2),
       {1920, 1080},
       {3840, 2160},
       {640, 120, 2560, 1920}},
  };
  for (const auto& c : cases) {
    // The full-screen size the show takes where the compositor leaves it
    // the choice is the one it configures.
    EXPECT_EQ(FullScreenSize(ScaleOf(0, &c.output), c.output), c.logical) << c.name;
    // The way back from logical units to pixels. The 0 says that no preferred scale was told, so
    // the scale comes from the output, as it did for the full-screen size above.
    const Size buffer = PhysicalSize(c.logical, 0, &c.output);
    EXPECT_EQ(buffer.width, c.buffer.width) << c.name;
    EXPECT_EQ(buffer.height, c.buffer.height) << c.name;
    EXPECT_EQ(FitPicture(buffer.width, buffer.height), c.picture) << c.name;
  }
}

// The output here would give a scale of 1, its mode being its logical size, so any result other
// than 1001x999 shows that the preferred scale was used. The two sides are chosen to round in
// opposite directions: 1251.25 goes down to 1251 and 1248.75 up to 1249.
TEST(PhysicalSize, APreferredFractionalScaleComesFirstRoundedHalfAwayFromZero) {
  // 150/120 = 1.25 whatever the output says; 1001 * 1.25 = 1251.25 and
  // 999 * 1.25 = 1248.75.
  const OutputSize output = Output(1920, 1080, 1920, 1080);
  const Size buffer = PhysicalSize({1001, 999}, 150, &output);
  EXPECT_EQ(buffer.width, 1251);
  EXPECT_EQ(buffer.height, 1249);
  // 180/120 on 1280x720 logical: 1920x1080, the 2x picture.
  const Size full = PhysicalSize({1280, 720}, 180, nullptr);
  EXPECT_EQ(full.width, 1920);
  EXPECT_EQ(full.height, 1080);
  // Full screen at 150/120 on 2560x1440: 2048x1152 logical.
  const OutputSize wide = Output(2560, 1440, 2048, 1152, 2);
  EXPECT_EQ(FullScreenSize(ScaleOf(150, &wide), wide), (Size{2048, 1152}));
  // 3 * 1.5 = 4.5 goes to 5.
  EXPECT_EQ(PhysicalSize({3, 3}, 180, nullptr).width, 5);
}

// With neither an output nor a preferred scale the factor is 1, so 800x600 passes through
// unchanged.
TEST(PhysicalSize, WithoutAnOutputLogicalUnitsArePixelsAndNothingIsEmpty) {
  const Size buffer = PhysicalSize({800, 600}, 0, nullptr);
  EXPECT_EQ(buffer.width, 800);
  EXPECT_EQ(buffer.height, 600);
  // A configure of 0x0 is how a compositor leaves the size to the window. Should it get this far,
  // each side is raised to one pixel, because a Wayland buffer cannot have a side of 0.
  const Size empty = PhysicalSize({0, 0}, 0, nullptr);
  EXPECT_EQ(empty.width, 1);
  EXPECT_EQ(empty.height, 1);
}

// Which output a surface is on, and at what scale, has to be settled from the configure when the
// enter comes later. A full-screen size is matched against the size each output would have full
// screen. In the list below, outputs 0 and 2 share 1920x1080 and outputs 1 and 3 share 1280x720,
// at different scales, which makes the ambiguous cases possible.
TEST(PlaceSurface, TheOutputAndItsScaleFromTheEnterOrTheConfigure) {
  // 1920x1080 at 1, 1920x1080 at 1.5 (no fractional-scale-v1: xdg-output's
  // logical size), 3840x2160 at 2 and 1280x720 at 1.
  const std::vector<OutputSize> outputs = {
      Output(1920, 1080, 1920, 1080), Output(1920, 1080, 1280, 720, 2),
      Output(3840, 2160, 1920, 1080, 2), Output(1280, 720, 1280, 720)};
  // Not an index into the list; the lambda in the loop turns it into a null pointer.
  constexpr int kNone = -1;
  const struct {
    const char* name;
    // The order counts: with no enter and no size to go by, the first one listed is taken, so {1,
    // 0} gives output 1.
    std::vector<int> outputs;  // in `outputs`
    int entered;               // in `outputs`, or kNone
    // The preferred scale belongs to the place it was told for. Before an enter it helps to
    // choose: 1280x720 at 180 fits output 1, whose mode over 1.5 is 1280x720, and not output 3,
    // whose would be about 853x480. After a move from output 0 to output 1, the 120 told for the
    // old output is dropped for 1920/1280.
    int scale120;
    Size configured;
    // Only a full-screen size says anything about the output. The same 1280x720 as a window's size
    // leaves the surface on the output it entered.
    bool fullScreen;
    int output;  // in `outputs`, or kNone
    SurfaceScale scale;
    // False where the configured size fits several outputs of different scales and the surface has
    // entered none of them: the caller has to wait for the enter. Having no outputs at all counts
    // as known, at scale 1, since no better answer is at hand.
    bool known;
  } cases[] = {
      {"the first configure, leaving the size to the window: the first output",
       {1, 0},
       kNone,
       0,
       {0, 0},
       false,
       1,
       {1920, 1280, 1080, 720},
       true},
      {"before an enter, the output whose full screen is configured",
       {0, 1},
       kNone,
       0,
       {1280, 720},
       true,
       1,
       {1920, 1280, 1080, 720},
       true},
      {"before an enter, the preferred scale for where it goes",
       {3, 1},
       kNone,
       180,
       {1280, 720},
       true,
       1,
       {180, 120, 180, 120},
       true},
      {"full screen on the output entered, at the preferred scale",
       {0, 1},
       1,
       180,
       {1280, 720},
       true,
       1,
       {180, 120, 180, 120},
       true},
      {"moved: configured to another output's full screen before its enter",
       {0, 1},
       0,
       120,
       {1280, 720},
       true,
       1,
       {1920, 1280, 1080, 720},
       true},
      {"moved to a size two outputs have at different scales: wait for the enter",
       {3, 0, 2},
       3,
       0,
       {1920, 1080},
       true,
       kNone,
       Whole(1),
       false},
      {"moved to a size two outputs have at different scales, entered one",
       {3, 0, 2},
       2,
       0,
       {1920, 1080},
       true,
       2,
       Whole(2),
       true},
      {"a window of another output's size stays where it is",
       {0, 1},
       0,
       0,
       {1280, 720},
       false,
       0,
       Whole(1),
       true},
      {"a size no output has: the output entered",
       {0, 1},
       1,
       0,
       {1000, 700},
       true,
       1,
       {1920, 1280, 1080, 720},
       true},
      {"no outputs", {}, kNone, 0, {1280, 720}, true, kNone, Whole(1), true},
  };
  for (const auto& c : cases) {
    std::vector<const OutputSize*> known;
    // The pointers lead into `outputs`, which is const and outlives the loop, so they stay valid
    // and can be compared with those in the answer.
    for (const int index : c.outputs) known.push_back(&outputs[static_cast<std::size_t>(index)]);
    const auto at = [&](int index) {
      return index == kNone ? nullptr : &outputs[static_cast<std::size_t>(index)];
    };
    // No mapping is named here, so the default applies, under which fractional scales are allowed.
    // The test for hosts without a viewporter sets kWholeScale.
    const SurfacePlace place = PlaceSurface({.outputs = known,
                                             .entered = at(c.entered),
                                             .scale120 = c.scale120,
                                             .configured = c.configured,
                                             .fullScreen = c.fullScreen});
    // Compared by address, which tells apart two outputs that have the same logical size.
    EXPECT_EQ(place.output, at(c.output)) << c.name;
    EXPECT_EQ(place.known, c.known) << c.name;
    // While the place is unknown the scale means nothing, and the Whole(1) in that row only fills
    // the column.
    if (place.known) {
      EXPECT_EQ(place.scale, c.scale) << c.name;
    }
  }
}

// The aim is 1280x960 physical pixels, twice 640x480, or once where the mode is too small for
// that: 1280 does not fit in 1024. The size comes back in logical units, rounded up, so that the
// buffer made from it still covers the picture.
TEST(WindowedSize, ThePictureTwiceWhereItFitsAndItsPhysicalPixelsCovered) {
  const struct {
    const char* name;
    OutputSize output;
    Size windowed;  // logical
    Rect picture;   // in the buffer of that window
  } cases[] = {
      {"1920x1080 at 1", Output(1920, 1080, 1920, 1080), {1280, 960}, {0, 0, 1280, 960}},
      // 1280 / 1.5 = 853.3: 854 logical covers 1281 pixels, the 2x picture.
      {"1920x1080 at 1.5", Output(1920, 1080, 1280, 720, 2), {854, 640}, {0, 0, 1280, 960}},
      {"1024x768 at 1: once", Output(1024, 768, 1024, 768), {640, 480}, {0, 0, 640, 480}},
  };
  for (const auto& c : cases) {
    const Size windowed = WindowedSize(0, &c.output);
    EXPECT_EQ(windowed.width, c.windowed.width) << c.name;
    EXPECT_EQ(windowed.height, c.windowed.height) << c.name;
    // Converted back at the same scale, as the host's buffer would be. 854 logical becomes 1281
    // pixels, one more than the picture needs, and FitPicture must still find room for 1280x960.
    const Size buffer = PhysicalSize(windowed, 0, &c.output);
    EXPECT_EQ(FitPicture(buffer.width, buffer.height).width, c.picture.width) << c.name;
    EXPECT_EQ(FitPicture(buffer.width, buffer.height).height, c.picture.height) << c.name;
  }
}

// Without a viewporter (cage, older compositors) the buffer can only be the
// logical size times a whole wl_surface.set_buffer_scale: the output's
// wl_output.scale, whatever finer scale the compositor tells besides.
TEST(ScaleOf, WithoutAViewporterTheOutputsWholeScaleAndTheBufferItsMultiple) {
  const struct {
    const char* name;
    // Told in some rows to show that it has no effect here: neither 180 nor 150 changes the whole
    // scale taken from the output.
    int scale120;
    std::optional<OutputSize> output;
    Size configured;  // the full-screen configure, logical
    int scale;        // the buffer scale
    Size buffer;
    Rect picture;
    Size fullScreen;  // where the compositor leaves the size to the window
  } cases[] = {
      {"cage's 1920x1080 at 1, no xdg-output",
       0,
       Output(1920, 1080, 0, 0),
       {1920, 1080},
       1,
       {1920, 1080},
       {320, 60, 1280, 960},
       {1920, 1080}},
      {"3840x2160 at 2",
       0,
       Output(3840, 2160, 1920, 1080, 2),
       {1920, 1080},
       2,
       {3840, 2160},
       {640, 120, 2560, 1920},
       {1920, 1080}},
      {"3840x2160 at 3",
       0,
       Output(3840, 2160, 1280, 720, 3),
       {1280, 720},
       3,
       {3840, 2160},
       {640, 120, 2560, 1920},
       {1280, 720}},
      {"the mode as xdg's logical size at whole 2 (physical layout)",
       0,
       Output(1920, 1080, 1920, 1080, 2),
       {960, 540},
       2,
       {1920, 1080},
       {320, 60, 1280, 960},
       {960, 540}},
      // The compositor scales the buffer of the next whole scale down.
      {"xdg's fractional 1.5: the whole 2 above it",
       0,
       Output(1920, 1080, 1280, 720, 2),
       {1280, 720},
       2,
       {2560, 1440},
       {320, 0, 1920, 1440},
       {960, 540}},
      {"a preferred 1.5 passed over for the whole 2",
       180,
       Output(1920, 1080, 1280, 720, 2),
       {1280, 720},
       2,
       {2560, 1440},
       {320, 0, 1920, 1440},
       {960, 540}},
      {"a preferred 1.25 passed over for the whole 1",
       150,
       Output(2560, 1440, 2048, 1152),
       {2048, 1152},
       1,
       {2048, 1152},
       {384, 96, 1280, 960},
       {2560, 1440}},
      {"turned portrait at 2",
       0,
       Output(3840, 2160, 1080, 1920, 2, 1),
       {1080, 1920},
       2,
       {2160, 3840},
       {120, 1200, 1920, 1440},
       {1080, 1920}},
      {"no wl_output.scale told (0): 1",
       0,
       Output(1280, 720, 0, 0, 0),
       {1280, 720},
       1,
       {1280, 720},
       {320, 120, 640, 480},
       {1280, 720}},
      {"no output yet: logical units are pixels",
       180,
       std::nullopt,
       {800, 600},
       1,
       {800, 600},
       {80, 60, 640, 480},
       {}},
  };
  for (const auto& c : cases) {
    const OutputSize* output = c.output ? &*c.output : nullptr;
    // kWholeScale stands for the missing viewporter. In the default mapping the fractional row
    // would give 1920/1280; here it gives 2/1, and 1280x720 becomes a buffer of 2560x1440, larger
    // than the mode.
    const SurfaceScale scale = ScaleOf(c.scale120, output, BufferMapping::kWholeScale);
    EXPECT_EQ(scale, Whole(c.scale)) << c.name;
    const Size buffer = PhysicalSize(c.configured, scale);
    EXPECT_EQ(buffer.width, c.buffer.width) << c.name;
    EXPECT_EQ(buffer.height, c.buffer.height) << c.name;
    // What set_buffer_scale requires: the buffer a whole multiple of it.
    EXPECT_EQ(buffer.width % c.scale, 0) << c.name;
    EXPECT_EQ(buffer.height % c.scale, 0) << c.name;
    EXPECT_EQ(FitPicture(buffer.width, buffer.height), c.picture) << c.name;
    // Without an output there is no mode to derive a full-screen size from, so the last row leaves
    // it empty. Elsewhere it is the mode over the whole scale, which need not be the configured
    // size: 1920x1080 over 2 is 960x540, though the compositor configures 1280x720.
    if (output != nullptr) {
      EXPECT_EQ(FullScreenSize(scale, *output), c.fullScreen) << c.name;
    }
  }
}

// Full-screen sizes are matched at the whole scale too: 1920x1080 for output 0 and 960x540 for the
// other two. The first row's 1280x720 therefore matches no output, and the one entered is kept.
TEST(PlaceSurface, WithoutAViewporterTheWholeScaleOfTheOutputItIsOn) {
  // 1920x1080 at 1, 1920x1080 at 1.5 by xdg-output (whole 2), and
  // 1920x1080 at whole 2 with the mode as xdg's logical size.
  const std::vector<OutputSize> outputs = {Output(1920, 1080, 1920, 1080),
                                           Output(1920, 1080, 1280, 720, 2),
                                           Output(1920, 1080, 1920, 1080, 2)};
  constexpr int kNone = -1;
  const struct {
    const char* name;
    std::vector<int> outputs;  // in `outputs`
    int entered;               // in `outputs`, or kNone
    int scale120;
    Size configured;
    bool fullScreen;
    int output;  // in `outputs`, or kNone
    int scale;
  } cases[] = {
      {"entered, a preferred 1.5 passed over", {1}, 1, 180, {1280, 720}, true, 1, 2},
      {"entered, the size left to the window", {0, 1}, 1, 0, {0, 0}, false, 1, 2},
      {"before an enter, the output whose whole-scale full screen is configured",
       {0, 2},
       kNone,
       0,
       {960, 540},
       true,
       2,
       2},
      {"moved full screen to an output of another whole scale",
       {0, 2},
       0,
       0,
       {960, 540},
       true,
       2,
       2},
      {"before an enter, no size: the first output", {0, 2}, kNone, 0, {0, 0}, false, 0, 1},
      {"no output", {}, kNone, 120, {640, 480}, false, kNone, 1},
  };
  for (const auto& c : cases) {
    std::vector<const OutputSize*> known;
    for (int index : c.outputs) known.push_back(&outputs[static_cast<std::size_t>(index)]);
    const auto at = [&](int index) {
      return index == kNone ? nullptr : &outputs[static_cast<std::size_t>(index)];
    };
    const SurfacePlace place = PlaceSurface({.outputs = known,
                                             .entered = at(c.entered),
                                             .scale120 = c.scale120,
                                             .configured = c.configured,
                                             .fullScreen = c.fullScreen,
                                             .mapping = BufferMapping::kWholeScale});
    EXPECT_EQ(place.output, at(c.output)) << c.name;
    // In these rows no size is shared by listed outputs of different scales, so none has to wait
    // for an enter.
    EXPECT_TRUE(place.known) << c.name;
    EXPECT_EQ(place.scale, Whole(c.scale)) << c.name;
  }
}

// The window is measured at the whole scale alone. At a fractional 1.5 the same output gives
// 854x640, but here 1280x960 over 2 is 640x480, whether or not a preferred scale was told.
TEST(WindowedSize, WithoutAViewporterThePicturesPixelsCoveredAtTheWholeScale) {
  const struct {
    const char* name;
    int scale120;
    OutputSize output;
    Size windowed;  // logical
    Size buffer;
  } cases[] = {
      {"1920x1080 at 1", 0, Output(1920, 1080, 0, 0), {1280, 960}, {1280, 960}},
      {"1920x1080 at 1.5 by xdg: whole 2",
       0,
       Output(1920, 1080, 1280, 720, 2),
       {640, 480},
       {1280, 960}},
      {"a preferred 1.5 passed over",
       180,
       Output(1920, 1080, 1280, 720, 2),
       {640, 480},
       {1280, 960}},
      // 1280 / 3 = 426.7: 427 logical covers 1281 pixels.
      {"3840x2160 at 3", 0, Output(3840, 2160, 1280, 720, 3), {427, 320}, {1281, 960}},
      {"1024x768 at 1: once", 0, Output(1024, 768, 0, 0), {640, 480}, {640, 480}},
  };
  for (const auto& c : cases) {
    const Size windowed = WindowedSize(c.scale120, &c.output, BufferMapping::kWholeScale);
    EXPECT_EQ(windowed.width, c.windowed.width) << c.name;
    EXPECT_EQ(windowed.height, c.windowed.height) << c.name;
    // The scale is asked for with the same preferred scale and mapping as the window's size. A
    // mapping left out here would multiply the 640x480 window by 1.5 and give 960x720, too small
    // for the doubled picture.
    const Size buffer =
        PhysicalSize(windowed, ScaleOf(c.scale120, &c.output, BufferMapping::kWholeScale));
    EXPECT_EQ(buffer.width, c.buffer.width) << c.name;
    EXPECT_EQ(buffer.height, c.buffer.height) << c.name;
  }
}

}  // namespace
}  // namespace corvantis
