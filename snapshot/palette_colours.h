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

// A 6-bit component in 8 bits by bit replication: 0 stays 0, 63 becomes 255.
constexpr std::uint8_t ExpandComponent(int sixBits) {
  return static_cast<std::uint8_t>((sixBits << 2) | (sixBits >> 4));
}

RgbPalette ExpandPalette(const Palette& palette);

}  // namespace corvantis
