// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The palette's colours in 8 bits a component, the one way every screen and
// image file shows them: each host packs these into its own pixels (SDL's
// format, the page's RGBA, the terminal's colours) and the snapshot tool
// writes them into its files.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/display.h"

namespace corvantis {

// A colour with 8-bit components.
struct Rgb {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using RgbPalette = std::array<Rgb, kAttributeCount>;
// Each attribute's colour as 0xRRGGBB (ToRgb888): also a 32-bit XRGB pixel,
// whose top byte nothing reads.
using Rgb888Palette = std::array<std::uint32_t, kAttributeCount>;

constexpr Rgb ToRgb(PaletteValue value) {
  return Rgb{ExpandComponent(RedOf(value)), ExpandComponent(GreenOf(value)),
             ExpandComponent(BlueOf(value))};
}

constexpr RgbPalette ToRgbPalette(const Palette& palette) {
  RgbPalette colours{};
  for (std::size_t a = 0; a < palette.size(); ++a) colours[a] = ToRgb(palette[a]);
  return colours;
}

constexpr Rgb888Palette ToRgb888Palette(const Palette& palette) {
  Rgb888Palette colours{};
  for (std::size_t a = 0; a < palette.size(); ++a) colours[a] = ToRgb888(palette[a]);
  return colours;
}

}  // namespace corvantis
