// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What changed on the display since the web page last showed it, and the
// picture as RGBA pixels for the page's 2D canvas, kept current by
// converting only what changed. Needs no browser; the host
// (hosts/web/web_host.cpp) sends what these find to the page's side,
// hosts/web/web_library.js.

#include <array>
#include <cstdint>

#include "hosts/picture/picture_geometry.h"
#include "hosts/picture/picture_runs.h"
#include "platform/display.h"

namespace corvantis {

// What differs between the display and what the page showed last.
struct DisplayChanges {
  int firstRow = 0;  // rows firstRow .. endRow - 1 have changed pixels
  int endRow = 0;
  std::uint16_t attributes = 0;  // bit a: palette entry a changed colour
  bool Any() const { return endRow > firstRow || attributes != 0; }
};

// The palette as the screen shows it: 8-bit red, green, blue and an opaque
// alpha byte per entry, in that order in memory.
using RgbaPalette = std::array<std::uint8_t, kAttributeCount * 4>;
RgbaPalette ToRgba(const Palette& palette);

// Remembers what the page last showed and tells what changed: the rows the
// display stamped since, narrowed by comparing their pixels, far cheaper
// than any upload.
class ShownDisplay {
 public:
  // The changes since the last call (everything on the first), and
  // remembers `display` as shown.
  DisplayChanges Update(const Display& display);
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  Display::ChangeNumber shownChange_ = 0;
  Palette palette_{};
  Pixels pixels_{};
};

// The picture as 32-bit RGBA pixels for a 2D canvas, kept current by
// converting only the pixels that changed: the changed rows, and the pixels
// of attributes whose colour changed, found through a list of each
// attribute's pixels that is made again only after pixels changed.
class RgbaPicture {
 public:
  // Brings the picture up to `display` after `changes`; returns the
  // rectangle that holds every pixel converted.
  Rect Apply(const Display& display, const DisplayChanges& changes);
  // In memory order R, G, B, A per pixel, row by row.
  const std::uint8_t* Data() const { return reinterpret_cast<const std::uint8_t*>(rgba_.data()); }
  std::uint32_t PixelAt(int x, int y) const {
    return rgba_[static_cast<std::size_t>(y * kScreenWidth + x)];
  }

 private:
  void ListPixels(const Pixels& pixels);

  std::array<std::uint32_t, kScreenWidth * kScreenHeight> rgba_{};
  std::array<std::uint32_t, kAttributeCount> colours_{};
  // Each attribute's pixels, found as runs and listed one by one: offsets
  // into `rgba_`, attribute by attribute from `start_`. At the picture's own
  // size the cycling attributes' runs are a pixel or two long, and a store
  // for each listed pixel costs less than a fill of each run, whose lengths
  // the processor cannot foresee.
  AttributeRuns runs_;
  std::array<std::uint32_t, kScreenWidth * kScreenHeight> byAttribute_{};
  std::array<std::uint32_t, kAttributeCount + 1> start_{};
  bool listed_ = false;
};

// The part of the picture to put on the 2D canvas after `changed` was
// converted: `changed` itself while it covers less than half the picture,
// else the whole picture. A browser copies a partial put through a picture
// of its own, which a whole put replaces outright: measured in Chromium,
// with GPU compositing a partial put of any size costs the GPU process more
// than a whole one, and without it a partial put costs less than a whole one
// only while it is well below the whole.
Rect AreaToPut(const Rect& changed);

}  // namespace corvantis
