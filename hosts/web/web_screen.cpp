// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/web/web_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/palette_colours.h"

namespace corvantis {

namespace {

// Finds which rows and palette entries of the display differ from what was last seen, and converts
// just those parts to RGBA. `ShownDisplay::Update` compares the display with its own copy,
// refreshes that copy and returns the differences; `RgbaPicture::Apply` turns them into new pixels
// and a dirty rectangle, which `AreaToPut` may widen to the whole picture. Because `Update`
// reports a difference once and `Apply` does no comparing itself, a result that is not passed on
// leaves the picture stale.
constexpr std::size_t kRowBytes = kScreenWidth;

// Red 0x12, green 0x34 and blue 0x56 give 0xFF563412, stored as the bytes 12 34 56 FF.
std::uint32_t RgbaWord(const Rgb& colour) {
  // R, G, B, A in memory order on a little-endian machine, as WebAssembly is.
  return static_cast<std::uint32_t>(colour.red) | static_cast<std::uint32_t>(colour.green) << 8 |
         static_cast<std::uint32_t>(colour.blue) << 16 | 0xFF000000U;
}

}  // namespace

RgbaPalette ToRgba(const Palette& palette) {
  const RgbPalette colours = ToRgbPalette(palette);
  RgbaPalette rgba{};
  for (std::size_t a = 0; a < colours.size(); ++a) {
    rgba[a * 4] = colours[a].red;
    rgba[a * 4 + 1] = colours[a].green;
    rgba[a * 4 + 2] = colours[a].blue;
    rgba[a * 4 + 3] = 0xFF;
  }
  return rgba;
}

DisplayChanges ShownDisplay::Update(const Display& display) {
  const Pixels& pixels = display.PixelBuffer();
  const Palette& palette = display.CurrentPalette();
  DisplayChanges changes;
  if (!known_) {
    changes = {0, kScreenHeight, 0xFFFF};
  } else {
    for (std::size_t a = 0; a < palette.size(); ++a) {
      if (palette[a] != palette_[a]) changes.attributes |= static_cast<std::uint16_t>(1U << a);
    }
    // Only rows the display stamped since the last look can differ: a
    // palette pass stamps none, and no row is compared.
    int first = kScreenHeight;
    int end = 0;
    // Separate runs merge into one range, gaps included: 10 to 12 and 50 to 53 give 10 to 53.
    // `end` takes the last run's end, so this relies on runs coming from top to bottom. With no
    // runs, `first` stays above `end` and both loops below are skipped.
    display.ForEachChangedRowRun(shownChange_, [&](int runFirst, int runEnd) {
      first = std::min(first, runFirst);
      end = runEnd;
    });
    // Drops stamped rows whose pixels are the same after all, from the top and then the bottom;
    // equal rows between two changed ones stay in the range.
    while (first < end &&
           std::memcmp(&pixels[static_cast<std::size_t>(first) * kRowBytes],
                       &pixels_[static_cast<std::size_t>(first) * kRowBytes], kRowBytes) == 0) {
      ++first;
    }
    while (end > first &&
           std::memcmp(&pixels[static_cast<std::size_t>(end - 1) * kRowBytes],
                       &pixels_[static_cast<std::size_t>(end - 1) * kRowBytes], kRowBytes) == 0) {
      --end;
    }
    if (end > first) changes.firstRow = first;
    changes.endRow = end > first ? end : 0;
  }
  // Rows outside the range already equal the copy, so copying the range alone makes `pixels_`
  // complete again.
  if (changes.endRow > changes.firstRow) {
    const std::size_t from = static_cast<std::size_t>(changes.firstRow) * kRowBytes;
    const std::size_t to = static_cast<std::size_t>(changes.endRow) * kRowBytes;
    std::copy(pixels.begin() + static_cast<std::ptrdiff_t>(from),
              pixels.begin() + static_cast<std::ptrdiff_t>(to),
              pixels_.begin() + static_cast<std::ptrdiff_t>(from));
  }
  palette_ = palette;
  shownChange_ = display.LatestChange();
  known_ = true;
  return changes;
}

void RgbaPicture::ListPixels(const Pixels& pixels) {
  runs_.Learn(pixels);
  std::uint32_t next = 0;
  for (std::size_t a = 0; a < kAttributeCount; ++a) {
    // Attribute `a` owns the entries from `start_[a]` up to `start_[a + 1]`. With 5, 0 and 3
    // pixels for the first three, the starts are 0, 5, 5, 8, and equal neighbours mean an unused
    // attribute.
    start_[a] = next;
    for (const Rect& run : runs_.Of(a)) {
      const auto first = static_cast<std::uint32_t>(run.y * kScreenWidth + run.x);
      for (std::uint32_t at = first; at < first + static_cast<std::uint32_t>(run.width); ++at) {
        byAttribute_[next++] = at;
      }
    }
  }
  start_[kAttributeCount] = next;
  listed_ = true;
}

Rect RgbaPicture::Apply(const Display& display, const DisplayChanges& changes) {
  const Pixels& pixels = display.PixelBuffer();
  const Palette& palette = display.CurrentPalette();
  const RgbPalette colours = ToRgbPalette(palette);
  for (std::size_t a = 0; a < colours.size(); ++a) colours_[a] = RgbaWord(colours[a]);
  Rect dirty;
  if (changes.endRow > changes.firstRow) {
    // The list describes the old pixels; it is rebuilt only when a later colour change needs it,
    // so palette cycling over a still picture reuses it.
    listed_ = false;
    const std::size_t from = static_cast<std::size_t>(changes.firstRow) * kScreenWidth;
    const std::size_t to = static_cast<std::size_t>(changes.endRow) * kScreenWidth;
    for (std::size_t i = from; i < to; ++i) rgba_[i] = colours_[pixels[i] & 0x0FU];
    dirty = {0, changes.firstRow, kScreenWidth, changes.endRow - changes.firstRow};
  }
  // Rows converted whole already show their pixels' new colours.
  const bool allRows = changes.firstRow == 0 && changes.endRow == kScreenHeight;
  if (changes.attributes != 0 && !allRows) {
    if (!listed_) ListPixels(pixels);
    for (std::size_t a = 0; a < palette.size(); ++a) {
      if ((changes.attributes & (1U << a)) == 0 || start_[a] == start_[a + 1]) continue;
      const std::uint32_t colour = colours_[a];
      for (std::uint32_t i = start_[a]; i < start_[a + 1]; ++i) rgba_[byAttribute_[i]] = colour;
      const Rect& place = runs_.BoundsOf(a);
      // The first place replaces the empty rectangle; later ones widen it.
      dirty = dirty.Empty() ? place : Bounds(dirty, place);
    }
  }
  return dirty;
}

Rect AreaToPut(const Rect& changed) {
  if (changed.Empty()) return {};
  // Exactly half counts as large: full width by half the height gives the whole picture.
  if (2 * changed.width * changed.height < kScreenWidth * kScreenHeight) return changed;
  return {0, 0, kScreenWidth, kScreenHeight};
}

}  // namespace corvantis
