// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_kitty.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_mode_painter.h"
#include "hosts/terminal/terminal_pixels.h"
#include "platform/display.h"

namespace corvantis {

// The picture in pixels as one kitty image, whose animation frames are the
// picture in the palettes it is shown in: the first is sent whole, the
// pixels that change after it only where they changed, into the frame
// shown; once the picture stands, each palette's frame is sent once and
// then only made the current frame. Nothing is deleted before what
// replaces it is there: the screen never shows the picture half made or
// not at all.
class KittyPainter final : public ModePainter {
 public:
  // The clearing of the screen written in `info`'s sequences, at `depth`.
  KittyPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth);

  void Paint(const Display& display, const FrameChange& change, std::string& out) override;
  long ImagesMade() const override { return imagesMade_; }

 private:
  void SendWhole(const Display& display, std::string& out);
  void SendChangedPixels(const Display& display, const Pixels& lastPixels, std::string& out);
  void ShowPalette(const Display& display, std::string& out);
  // Stored image `image`, the kitty image's frame image + 1, becomes the
  // whole image: a frame added after the others where `isNew`.
  void SendFrame(int image, bool isNew, std::string& out);

  PictureLayout layout_;
  PixelImage image_;
  std::vector<std::uint8_t> part_;
  ColourWriter colours_;
  StoredImages stored_;
  long imagesMade_ = 0;
  // The image shown (its frame is this + 1).
  int shownImage_ = -1;
  KittyPixelWriter kitty_;
};

}  // namespace corvantis
