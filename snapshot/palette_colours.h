#pragma once

#include <array>
#include <cstdint>

#include "platform/display.h"

namespace corvantis {

// A palette entry as image files hold it: 8 bits a component.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using RgbPalette = std::array<Rgb, kAttributeCount>;

RgbPalette ExpandPalette(const Palette& palette);

}  // namespace corvantis
