// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The rectangle and the size the hosts that show the picture measure with:
// places in a window's drawable, a Wayland buffer or a web canvas, in its
// pixels (or a compositor's logical units, for a window's size). A plain
// pair of position and extent, so that a host keeping edges instead
// (left, top, right, bottom) converts at no cost.

#include <algorithm>

namespace corvantis {

// `width` x `height` at `x`, `y`; empty where either extent is 0 or less.
struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;

  // The rectangle from `left`, `top` up to (not including) `right`, `bottom`.
  static constexpr Rect FromEdges(int left, int top, int right, int bottom) {
    return {left, top, right - left, bottom - top};
  }
  constexpr int Right() const { return x + width; }
  constexpr int Bottom() const { return y + height; }
  constexpr bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding the edges of both, whether or not either is
// empty: a caller joining only what is there skips the empty ones itself.
constexpr Rect Bounds(const Rect& a, const Rect& b) {
  return Rect::FromEdges(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.Right(), b.Right()),
                         std::max(a.Bottom(), b.Bottom()));
}

// What `a` and `b` have in common; empty where they do not overlap.
constexpr Rect Intersection(const Rect& a, const Rect& b) {
  return Rect::FromEdges(std::max(a.x, b.x), std::max(a.y, b.y), std::min(a.Right(), b.Right()),
                         std::min(a.Bottom(), b.Bottom()));
}

// `width` x `height`, as a window or a buffer has it.
struct Size {
  int width = 0;
  int height = 0;

  constexpr bool Empty() const { return width <= 0 || height <= 0; }
  bool operator==(const Size&) const = default;
};

}  // namespace corvantis
