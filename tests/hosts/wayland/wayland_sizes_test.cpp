// The Wayland host's buffers at the output's physical pixels, and where the
// picture goes in them, for the scales desktops use.

#include "hosts/wayland/wayland_sizes.h"

#include <gtest/gtest.h>

#include "hosts/picture/picture_scaler.h"

namespace corvantis {
namespace {

// An output as sway and others describe it: mode, transform, whole scale
// and xdg-output's logical size.
OutputSize Output(int modeWidth, int modeHeight, int logicalWidth, int logicalHeight, int scale = 1,
                  int transform = 0) {
  OutputSize output;
  output.modeWidth = modeWidth;
  output.modeHeight = modeHeight;
  output.logicalWidth = logicalWidth;
  output.logicalHeight = logicalHeight;
  output.scale = scale;
  output.transform = transform;
  return output;
}

TEST(PhysicalSize, FullScreenAtEachScaleIsTheModeAndThePictureAWholeMultiple) {
  const struct {
    const char* name;
    OutputSize output;
    Size logical;  // the full-screen configure
    Size buffer;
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
    const Size buffer = PhysicalSize(c.logical, 0, &c.output);
    EXPECT_EQ(buffer.width, c.buffer.width) << c.name;
    EXPECT_EQ(buffer.height, c.buffer.height) << c.name;
    EXPECT_EQ(FitPicture(buffer.width, buffer.height), c.picture) << c.name;
  }
}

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
  // 3 * 1.5 = 4.5 goes to 5.
  EXPECT_EQ(PhysicalSize({3, 3}, 180, nullptr).width, 5);
}

TEST(PhysicalSize, WithoutAnOutputLogicalUnitsArePixelsAndNothingIsEmpty) {
  const Size buffer = PhysicalSize({800, 600}, 0, nullptr);
  EXPECT_EQ(buffer.width, 800);
  EXPECT_EQ(buffer.height, 600);
  const Size empty = PhysicalSize({0, 0}, 0, nullptr);
  EXPECT_EQ(empty.width, 1);
  EXPECT_EQ(empty.height, 1);
}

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
    const Size buffer = PhysicalSize(windowed, 0, &c.output);
    EXPECT_EQ(FitPicture(buffer.width, buffer.height).width, c.picture.width) << c.name;
    EXPECT_EQ(FitPicture(buffer.width, buffer.height).height, c.picture.height) << c.name;
  }
}

}  // namespace
}  // namespace corvantis
