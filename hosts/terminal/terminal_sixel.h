// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chafa.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_mode_painter.h"
#include "hosts/terminal/terminal_pixels.h"
#include "platform/display.h"

namespace corvantis {

// The picture in pixels as sixel images, which cannot be recoloured in
// place: every pass sends a whole image. While the pixels change, each is
// made afresh; once they stand, each palette's image is made once and its
// bytes kept, and a pass sends the kept bytes again.
class SixelPainter final : public ModePainter {
 public:
  // The clearing of the screen written in `info`'s sequences, at `depth`.
  SixelPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth);

  void Paint(const Display& display, const FrameChange& change, std::string& out) override;
  long ImagesMade() const override { return imagesMade_; }

 private:
  void AppendClearedMargins(std::string& out);

  PictureLayout layout_;
  PixelImage image_;
  ColourWriter colours_;
  std::uint32_t black_;
  StoredImages stored_;
  long imagesMade_ = 0;
  // The bytes of each stored image.
  std::vector<std::string> sixels_;
  // Kept between images: the colour register of each pixel.
  std::vector<std::uint8_t> registers_;
};

// A sixel image of `width` x `height` RGB pixels, rows `stride` bytes
// apart, at the cursor: a colour register for each colour (at most 256,
// further colours drawn in the nearest of them), each given to the
// terminal in percent, and every pixel drawn, the last band of six rows cut
// to end at `height`. `registers` is room for one register a pixel.
void AppendSixelImage(std::string& out, const std::uint8_t* rgb, int width, int height,
                      std::size_t stride, std::vector<std::uint8_t>& registers);

}  // namespace corvantis
