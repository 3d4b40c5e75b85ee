#include "scene/backdrop.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/numbers.h"

namespace corvantis {
namespace {

TEST(DrawBackdrop, TakesSixHundredValuesAndPutsEveryDotOnTheScreen) {
  Display display;
  display.SetGraphicsMode();
  Generator numbers;
  DrawBackdrop(display, numbers);
  EXPECT_EQ(numbers.Drawn(), 600);
  // The first two dots, from the first four values of the generator.
  EXPECT_EQ(display.PixelAt(451, 256), 14);
  EXPECT_EQ(display.PixelAt(370, 139), 14);
  int dots = 0;
  for (const auto p : display.PixelBuffer()) {
    EXPECT_TRUE(p == 0 || p == 14);
    dots += p == 14 ? 1 : 0;
  }
  // Dots may coincide, but hardly ever do.
  EXPECT_LE(dots, 300);
  EXPECT_GE(dots, 290);
}

TEST(DrawBackdrop, IsTheSameOnEveryRun) {
  Display first;
  Display second;
  first.SetGraphicsMode();
  second.SetGraphicsMode();
  Generator a;
  Generator b;
  DrawBackdrop(first, a);
  DrawBackdrop(second, b);
  EXPECT_EQ(first.PixelBuffer(), second.PixelBuffer());
}

}  // namespace
}  // namespace corvantis
