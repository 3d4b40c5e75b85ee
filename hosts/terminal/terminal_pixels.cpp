// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_pixels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/palette_colours.h"

namespace corvantis {

namespace {

// The first of `picture` pixels along an axis whose sample of the `screen`
// pixels is `source` or later.
int FirstSampling(int source, int picture, int screen) {
  // Rounded-up division, the inverse of the rounded-down sampling in Render. With source 3,
  // picture 5 and screen 10 it gives (15 + 9) / 10 = 2: pixel 2 samples 4, while pixel 1 samples
  // only 2.
  return static_cast<int>((static_cast<long>(source) * picture + screen - 1) / screen);
}

}  // namespace

int StoredImages::Find(const Palette& palette) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    // A forgotten image keeps its old palette, so the palette alone does not prove a match.
    if (images_[i].shows && images_[i].palette == palette) {
      // A hit counts as a use, which puts this image last in line for Take to replace.
      images_[i].used = ++clock_;
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The chosen image is already held for `palette` on return, so Find reports it from then on; the
// caller has to make it.
int StoredImages::Take(const Palette& palette, int keep) {
  int chosen = -1;
  for (int i = 0; i < Count() && chosen < 0; ++i) {
    if (i != keep && !images_[static_cast<std::size_t>(i)].shows) chosen = i;
  }
  if (chosen < 0 && Count() < capacity_) {
    images_.emplace_back();
    chosen = Count() - 1;
  }
  if (chosen < 0) {
    // The smallest `used` is the oldest, since each Find hit and each Hold takes a new, higher
    // clock value.
    for (int i = 0; i < Count(); ++i) {
      if (i != keep && (chosen < 0 || images_[static_cast<std::size_t>(i)].used <
                                          images_[static_cast<std::size_t>(chosen)].used)) {
        chosen = i;
      }
    }
  }
  // Room for one image only: it is made again in place.
  if (chosen < 0) chosen = std::max(keep, 0);
  // With a capacity of 0 no image has been added yet, and Hold needs one to write to.
  if (chosen >= Count()) images_.resize(static_cast<std::size_t>(chosen) + 1);
  Hold(chosen, palette);
  return chosen;
}

void StoredImages::Forget(int keep) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    // Only the mark goes: the image keeps its number, and Take hands it out again before it adds
    // another.
    if (static_cast<int>(i) != keep) images_[i].shows = false;
  }
}

void StoredImages::Hold(int image, const Palette& palette) {
  Image& held = images_[static_cast<std::size_t>(image)];
  held.palette = palette;
  held.shows = true;
  held.used = ++clock_;
}

PixelImage::PixelImage(const PictureLayout& layout, int rows)
    : width_(layout.columns * layout.cellWidth),
      height_(layout.rows * layout.cellHeight),
      pictureWidth_(std::min(layout.pictureWidth, width_)),
      pictureHeight_(std::min(layout.pictureHeight, height_)),
      rgb_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows) * 3, 0) {}

void PixelImage::Render(const Display& display, const Rect& area, std::uint8_t* target,
                        std::size_t stride) const {
  const Rgb888Palette rgb = ToRgb888Palette(display.CurrentPalette());
  const Pixels& pixels = display.PixelBuffer();
  for (int y = area.y; y < area.Bottom(); ++y) {
    // Nearest sample, rounded down. FirstSampling inverts this formula and the one for columns, so
    // they must change together, or ChangedArea would miss pixels.
    const long sy = static_cast<long>(y) * kScreenHeight / pictureHeight_;
    const std::uint8_t* line = pixels.data() + sy * kScreenWidth;
    // `target` begins at the area's own top left, not at the image's.
    std::uint8_t* at = target + static_cast<std::size_t>(y - area.y) * stride;
    for (int x = area.x; x < area.Right(); ++x, at += 3) {
      const long sx = static_cast<long>(x) * kScreenWidth / pictureWidth_;
      const std::uint32_t colour = rgb[line[sx]];
      at[0] = static_cast<std::uint8_t>(colour >> 16);
      at[1] = static_cast<std::uint8_t>(colour >> 8);
      at[2] = static_cast<std::uint8_t>(colour);
    }
  }
}

void PixelImage::RenderWhole(const Display& display) {
  // The stride is the whole image's width, so the margin right of the picture is stepped over and
  // keeps the black it was constructed with.
  Render(display, Rect{0, 0, pictureWidth_, pictureHeight_}, rgb_.data(),
         static_cast<std::size_t>(width_) * 3);
}

Rect PixelImage::ChangedArea(const Display& display, const Pixels& lastPixels) const {
  int left = kScreenWidth;
  int right = 0;
  int top = kScreenHeight;
  int bottom = 0;
  const Pixels& pixels = display.PixelBuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* now = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    const std::uint8_t* before = lastPixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    if (std::memcmp(now, before, kScreenWidth) == 0) continue;
    // Neither this scan nor the one from the right needs a bounds check: memcmp has found a
    // difference in the row.
    int first = 0;
    while (now[first] == before[first]) ++first;
    int last = kScreenWidth - 1;
    while (now[last] == before[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    // Rows come in ascending order, so the last one that differs sets the edge, which is exclusive
    // like `right`.
    bottom = y + 1;
  }
  // An edge maps to the first pixel sampling at or past it, so changed display pixels that scaling
  // down skips can leave an empty area.
  return Rect::FromEdges(FirstSampling(left, pictureWidth_, kScreenWidth),
                         FirstSampling(top, pictureHeight_, kScreenHeight),
                         FirstSampling(right, pictureWidth_, kScreenWidth),
                         FirstSampling(bottom, pictureHeight_, kScreenHeight));
}

// Among 256 colours, 0 is one of the 16 entries that terminal themes commonly redefine, hence the
// cube's black.
std::uint32_t BlackUnderImage(ColourDepth depth) { return depth == ColourDepth::k256 ? 16 : 0; }

void ClearUnderImage(ColourWriter& colours, std::string& out) {
  colours.AppendClear(out, BlackUnderImage(colours.Depth()));
}

}  // namespace corvantis
