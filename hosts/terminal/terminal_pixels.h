#pragma once

#include <chafa.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_kitty.h"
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

// The picture in pixels, as one sixel or kitty image scaled to the layout,
// black to the edges of its cells. While the pixels change, each pass sends
// the new image (kitty: only the part that changed, into the image shown);
// once they stand, each palette's image is made once and kept: sixel
// passes send the kept bytes again, kitty passes switch the image's
// animation frame.
class PixelPainter {
 public:
  PixelPainter(TerminalGraphics graphics, const PictureLayout& layout, ChafaTermInfo* info,
               ColourDepth depth);
  ~PixelPainter();
  PixelPainter(const PixelPainter&) = delete;
  PixelPainter& operator=(const PixelPainter&) = delete;

  // Brings the terminal from the last frame to the display as it is now:
  // after a cleared screen (`full`) the whole image; else where the pixels
  // changed since `lastPixels` (null: they did not), or only the palette.
  void Paint(const Display& display, const Pixels* lastPixels, bool full, std::string& out);
  // How many whole images were made so far: encoded as sixels or sent as a
  // kitty frame.
  long ImagesMade() const { return imagesMade_; }

 private:
  // An area of the image in pixels: columns [left, right), rows [top, bottom).
  struct Area {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
  };

  // The picture's pixels in `area`, in the display's colours, written as
  // RGB into `target` whose rows are `stride` bytes apart.
  void Render(const Display& display, const Area& area, std::uint8_t* target,
              std::size_t stride) const;
  void RenderWhole(const Display& display);
  // The image's pixels that sample a display pixel that differs from
  // `lastPixels`: one area around them all.
  Area ChangedArea(const Display& display, const Pixels& lastPixels) const;

  void PaintSixel(const Display& display, const Pixels* lastPixels, bool full, std::string& out);
  void EncodeSixel(std::string& out);
  void PaintKitty(const Display& display, const Pixels* lastPixels, bool full, std::string& out);
  // Stored image `image`, the kitty image's frame image + 1, becomes the
  // whole image: a frame added after the others where `isNew`.
  void SendKittyFrame(int image, bool isNew, std::string& out);

  TerminalGraphics graphics_;
  PictureLayout layout_;
  int imageWidth_ = 0;
  int imageHeight_ = 0;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  // The whole image, and for sixel the rows below it up to the next whole
  // band of six.
  std::vector<std::uint8_t> image_;
  std::vector<std::uint8_t> part_;
  ColourWriter colours_;
  StoredImages stored_;
  long imagesMade_ = 0;

  // Sixel: libchafa's canvas, and the bytes of each stored image.
  ChafaCanvas* canvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  int bandHeight_ = 0;
  std::vector<std::string> sixels_;

  // Kitty: the image shown (its frame is this + 1).
  int shownImage_ = -1;
  KittyPixelWriter kitty_;
};

// libchafa makes sixel images in whole bands of six pixel rows: the last
// band of the image in `sixels` is cut to end at pixel row `height`, and
// the raster attributes declare that height, so that the image ends where
// its cells do. Sixels of any other form are left as they are.
void CutSixelsToHeight(std::string& sixels, int height);

}  // namespace corvantis
