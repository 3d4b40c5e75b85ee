// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Each attribute's pixels in the 640x480 picture as runs: the stretches of
// one attribute side by side in a row. Once the pixels stand still (the
// palette cycling), a colour change rewrites only the runs of the attributes
// it recolours: the damage updater keeps them where they land in its scaled
// copy (picture_damage.h), and the web host lists their pixels for its RGBA
// copy at the picture's own size (hosts/web/web_screen.h).

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/picture/picture_geometry.h"
#include "platform/display.h"

namespace corvantis {

class AttributeRuns {
 public:
  // Finds the runs of `pixels` anew, one row high each, at the picture's own
  // size.
  void Learn(const Pixels& pixels) {
    Learn(pixels, [](const Rect& run) { return run; });
  }
  // The same, each run where `place` puts it (a run in picture pixels in,
  // the rectangle it lands on out); a run whose place is empty is left out.
  template <typename Place>
  void Learn(const Pixels& pixels, Place place);

  // The runs of `attribute`, row by row and left to right in each row.
  const std::vector<Rect>& Of(std::size_t attribute) const { return runs_[attribute]; }
  // What they cover; empty where the attribute has no pixels.
  const Rect& BoundsOf(std::size_t attribute) const { return bounds_[attribute]; }

 private:
  std::array<std::vector<Rect>, kAttributeCount> runs_;
  std::array<Rect, kAttributeCount> bounds_{};
};

template <typename Place>
void AttributeRuns::Learn(const Pixels& pixels, Place place) {
  for (std::vector<Rect>& runs : runs_) runs.clear();
  bounds_.fill(Rect{});
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* row = pixels.data() + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
    for (int x = 0; x < kScreenWidth;) {
      const std::uint8_t attribute = row[x] & 0x0FU;
      const int first = x;
      while (x < kScreenWidth && (row[x] & 0x0FU) == attribute) ++x;
      const Rect placed = place(Rect{first, y, x - first, 1});
      if (placed.Empty()) continue;
      runs_[attribute].push_back(placed);
      Rect& bounds = bounds_[attribute];
      bounds = bounds.Empty() ? placed : Bounds(bounds, placed);
    }
  }
}

}  // namespace corvantis
