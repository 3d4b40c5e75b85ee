// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_kitty_painter.h"

#include "scene/picture_roles.h"

namespace corvantis {

KittyPainter::KittyPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth)
    : layout_(layout),
      image_(layout, layout.rows * layout.cellHeight),
      colours_(info, depth),
      stored_(kRingLength) {}

void KittyPainter::Paint(const Display& display, const FrameChange& change, std::string& out) {
  if (change.full) {
    ClearUnderImage(colours_, out);
    SendWhole(display, out);
  } else if (change.lastPixels != nullptr) {
    SendChangedPixels(display, *change.lastPixels, out);
  } else {
    ShowPalette(display, out);
  }
}

// After a cleared screen: the image made afresh, with one frame.
void KittyPainter::SendWhole(const Display& display, std::string& out) {
  AppendCursorTo(out, layout_.top, layout_.left);
  // Images of an earlier fit go with the screen they were drawn on.
  out += kDeleteKittyImages;
  stored_.Clear();
  shownImage_ = stored_.Take(display.CurrentPalette(), -1);
  image_.RenderWhole(display);
  const std::string keys = KittyKeys('T', {{'s', image_.Width()},
                                           {'v', image_.Height()},
                                           {'c', layout_.columns},
                                           {'r', layout_.rows},
                                           {'C', 1}});
  kitty_.Append(out, keys, "", image_.Rgb().data(), image_.Rgb().size());
  ++imagesMade_;
}

// The pixels changed: the frame shown gets them where they changed, or the
// whole image where the palette changed too.
void KittyPainter::SendChangedPixels(const Display& display, const Pixels& lastPixels,
                                     std::string& out) {
  const Palette& palette = display.CurrentPalette();
  // The other frames show pixels that are gone.
  stored_.Forget(shownImage_);
  if (stored_.Find(palette) != shownImage_) {
    image_.RenderWhole(display);
    SendFrame(shownImage_, false, out);
    stored_.Hold(shownImage_, palette);
    return;
  }
  const Rect area = image_.ChangedArea(display, lastPixels);
  if (area.Empty()) return;
  const int width = area.width;
  const int height = area.height;
  part_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
  image_.Render(display, area, part_.data(), static_cast<std::size_t>(width) * 3);
  const std::string keys = KittyKeys('f', {{'r', shownImage_ + 1},
                                           {'x', area.x},
                                           {'y', area.y},
                                           {'s', width},
                                           {'v', height},
                                           {'X', 1}});
  kitty_.Append(out, keys, KittyKeys('f', {{'r', shownImage_ + 1}}) + ",", part_.data(),
                part_.size());
}

// Only the palette changed: the frame made for it before becomes the
// current one, or it is made now.
void KittyPainter::ShowPalette(const Display& display, std::string& out) {
  const Palette& palette = display.CurrentPalette();
  int image = stored_.Find(palette);
  if (image < 0) {
    const int count = stored_.Count();
    image = stored_.Take(palette, shownImage_);
    image_.RenderWhole(display);
    SendFrame(image, image == count, out);
  }
  if (image != shownImage_) AppendKittyShowFrame(out, image + 1);
  shownImage_ = image;
}

void KittyPainter::SendFrame(int image, bool isNew, std::string& out) {
  // A new frame comes after the others; any other is written over.
  const int width = image_.Width();
  const int height = image_.Height();
  const std::string keys =
      isNew ? KittyKeys('f', {{'s', width}, {'v', height}, {'X', 1}})
            : KittyKeys('f', {{'r', image + 1}, {'s', width}, {'v', height}, {'X', 1}});
  const std::string chunkKeys =
      (isNew ? KittyKeys('f', {}) : KittyKeys('f', {{'r', image + 1}})) + ",";
  kitty_.Append(out, keys, chunkKeys, image_.Rgb().data(), image_.Rgb().size());
  ++imagesMade_;
}

}  // namespace corvantis
