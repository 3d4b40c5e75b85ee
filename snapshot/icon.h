#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/palette_colours.h"

namespace corvantis {

// A square desktop icon made from the finished picture: 8-bit RGBA, rows top
// to bottom.
struct Icon {
  int size = 0;
  std::vector<std::uint8_t> rgba;  // size * size * 4 bytes
};

inline constexpr int kSmallestIcon = 16;
inline constexpr int kLargestIcon = kScreenWidth;

// The picture shrunk to the icon's full width, each icon pixel the average
// of the picture's pixels it covers (so that the thin streaks and dots fade
// rather than vanish, as they would when only some pixels were kept),
// centred, and transparent above and below. `size` is kSmallestIcon to
// kLargestIcon.
Icon MakeIcon(const Pixels& picture, const RgbPalette& palette, int size);

}  // namespace corvantis
