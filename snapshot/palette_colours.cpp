/*
 * Turns each palette entry into 8-bit red, green and blue at the same index, so attributes still
 * select their colour.
 */
#include "snapshot/palette_colours.h"

namespace corvantis {

RgbPalette ExpandPalette(const Palette& palette) {
  RgbPalette colours{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = Rgb{ExpandComponent(RedOf(palette[i])), ExpandComponent(GreenOf(palette[i])),
                     ExpandComponent(BlueOf(palette[i]))};
  }
  return colours;
}

}  // namespace corvantis
