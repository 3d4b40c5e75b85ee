// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/picture/picture_geometry.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "platform/display.h"

namespace corvantis {

// The images a terminal has been given of the picture as its pixels are
// now, one per palette it was shown in, up to `capacity`: once the picture
// stands, a ring of palettes that comes round again finds every step's
// image made. Images are numbered from 0 in the order they were first
// made, and a number is used again rather than a new one made once there
// are `capacity`.
class StoredImages {
 public:
  explicit StoredImages(int capacity) : capacity_(capacity) {}

  // How many images there are, whether they show anything or not.
  int Count() const { return static_cast<int>(images_.size()); }
  // The image that shows the picture in `palette`, or -1.
  int Find(const Palette& palette);
  // Where to make the image for `palette`: an image that shows nothing,
  // else a new one while there is room, else the one used longest ago, but
  // never `keep`.
  int Take(const Palette& palette, int keep);
  // The pixels changed: no image but `keep` (or none for -1) shows them.
  void Forget(int keep);
  // Image `image` now shows the pixels in `palette`.
  void Hold(int image, const Palette& palette);
  // There are no images at all.
  void Clear() { images_.clear(); }

 private:
  struct Image {
    Palette palette{};
    bool shows = false;
    std::uint64_t used = 0;
  };

  int capacity_;
  std::vector<Image> images_;
  std::uint64_t clock_ = 0;
};

// The picture as one image in pixels, scaled to the layout: the image
// covers its cells to their edges, so that no part of them shows the
// terminal's own background, and the picture is at its top left, black to
// the edges. Its pixels are RGB, `rows` rows of them (the image's height
// or more: rows below it stay black).
class PixelImage {
 public:
  PixelImage(const PictureLayout& layout, int rows);

  int Width() const { return width_; }
  int Height() const { return height_; }
  const std::vector<std::uint8_t>& Rgb() const { return rgb_; }

  // The picture's pixels in `area`, in the display's colours, written as
  // RGB into `target` whose rows are `stride` bytes apart.
  void Render(const Display& display, const Rect& area, std::uint8_t* target,
              std::size_t stride) const;
  // The whole picture into Rgb().
  void RenderWhole(const Display& display);
  // The image's pixels that sample a display pixel that differs from
  // `lastPixels`: one area around them all.
  Rect ChangedArea(const Display& display, const Pixels& lastPixels) const;

 private:
  int width_;
  int height_;
  int pictureWidth_;
  int pictureHeight_;
  std::vector<std::uint8_t> rgb_;
};

// Black at colour depth `depth`: 24-bit 0, the 256 colours' cube corner
// 16, the 16 colours' 0.
std::uint32_t BlackUnderImage(ColourDepth depth);
// The screen cleared to black under an image, at the colour depth of
// `colours`.
void ClearUnderImage(ColourWriter& colours, std::string& out);

}  // namespace corvantis
