// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Where the 640x480 picture goes in a drawable, and how its attributes
// become 32-bit pixels there, scaled nearest neighbour. Needs no window: the
// SDL window host's presenters draw with it into a window surface or a
// texture's copy, the Wayland host into its shared-memory buffers, and the
// benchmarks and tests into plain buffers.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/picture/picture_geometry.h"
#include "platform/display.h"

namespace corvantis {

// Where the 640x480 picture goes in a drawable of the given size: the largest
// whole multiple that fits, centred; where not even one fits, the largest 4:3
// rectangle, centred. Empty for an empty drawable.
Rect FitPicture(int drawableWidth, int drawableHeight);

// The 16 colours as 32-bit pixels of the target surface.
using PixelLookup = std::array<std::uint32_t, kAttributeCount>;

// The palette as 0x00RRGGBB pixels (SDL's ARGB8888 and RGB888 alike).
PixelLookup XrgbLookup(const Palette& palette);

// Draws the picture into a rectangle of a 32-bit pixel buffer, nearest
// neighbour: each source row that shows is converted once through the lookup
// (a pair of pixels at a time), widened by the whole factor or through a
// column map computed when the rectangle is set, and rows that repeat it are
// copied.
class PictureScaler {
 public:
  void SetTarget(Rect rect);
  const Rect& Target() const { return target_; }
  // `pitch` is in pixels; `buffer` is the whole surface, the rectangle is
  // drawn at its place in it.
  void Draw(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
            std::ptrdiff_t pitch) {
    DrawRows(pixels, lookup, buffer, pitch, 0, kScreenHeight);
  }
  // Only the target rows that show source rows `first` to `end` - 1.
  void DrawRows(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                std::ptrdiff_t pitch, int first, int end);
  // Where source columns [x0, x1) and rows [y0, y1) land in the buffer;
  // empty where they do not show (a shrunk picture skips some).
  Rect TargetOf(int x0, int x1, int y0, int y1) const;

 private:
  using PixelPair = std::array<std::uint32_t, 2>;

  void ConvertRow(const std::uint8_t* in, std::uint32_t* out) const;
  void Widen(std::uint32_t* row) const;

  Rect target_;
  int wholeFactor_ = 0;                      // 0 where the picture is shrunk
  std::vector<std::uint16_t> sourceColumn_;  // for each target column
  std::vector<std::uint16_t> sourceRow_;     // for each target row
  // The first target column (row) showing each source column (row) or one
  // after it; one more entry for the end.
  std::vector<int> firstColumn_;
  std::vector<int> firstRow_;
  std::array<PixelPair, kAttributeCount * kAttributeCount> pairs_{};
  std::array<std::uint32_t, kScreenWidth> convertedRow_{};
};

}  // namespace corvantis
