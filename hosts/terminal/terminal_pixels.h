#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"

namespace corvantis {

class Display;

// The picture in pixels, as one sixel or kitty image scaled to the layout
// and sent whole whenever anything in it changed.
class PixelPainter {
 public:
  PixelPainter(TerminalGraphics graphics, const PictureLayout& layout, ChafaTermInfo* info,
               ColourDepth depth);
  ~PixelPainter();
  PixelPainter(const PixelPainter&) = delete;
  PixelPainter& operator=(const PixelPainter&) = delete;

  // The whole image; first the cleared screen where `full`.
  void Paint(const Display& display, bool full, std::string& out);

 private:
  TerminalGraphics graphics_;
  PictureLayout layout_;
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int pictureHeight_ = 0;
  std::vector<std::uint8_t> image_;
  ColourWriter colours_;
};

}  // namespace corvantis
