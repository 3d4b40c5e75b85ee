#pragma once

#include <chafa.h>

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
  ~SixelPainter() override;

  void Paint(const Display& display, const FrameChange& change, std::string& out) override;
  long ImagesMade() const override { return imagesMade_; }

 private:
  void Encode(std::string& out);

  PictureLayout layout_;
  // The image's height in whole bands of six rows: libchafa makes sixel
  // images of whole bands and scales the pixels it gets to them.
  int bandHeight_;
  PixelImage image_;
  ColourWriter colours_;
  StoredImages stored_;
  long imagesMade_ = 0;
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  // The bytes of each stored image.
  std::vector<std::string> sixels_;
};

// libchafa makes sixel images in whole bands of six pixel rows: the last
// band of the image in `sixels` is cut to end at pixel row `height`, and
// the raster attributes declare that height, so that the image ends where
// its cells do. Sixels of any other form are left as they are.
void CutSixelsToHeight(std::string& sixels, int height);

}  // namespace corvantis
