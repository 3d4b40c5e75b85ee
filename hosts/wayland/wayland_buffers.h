// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The pictures in a Wayland surface's buffers, kept in step. The compositor
// reads a buffer after it is attached and hands it back (releases it) when
// done; a buffer it still holds must not be written, so a pass draws into
// one it has released, which may hold the picture of some passes ago. Each
// buffer is brought up to date from its own last picture, the way the X11
// window's surface is (PictureUpdater: the rows drawn, or the pixels of the
// attributes whose colour differs from what it holds), and the damage of
// attaching it is where the picture differs from the buffer shown before,
// which is not the same: an attribute lit in the pass between is the same
// in both the new picture and this buffer's old one. Needs no compositor:
// buffers are plain memory here.

#include <cstdint>
#include <memory>
#include <vector>

#include "hosts/picture/picture_damage.h"
#include "hosts/picture/picture_geometry.h"
#include "hosts/picture/picture_scaler.h"
#include "platform/display.h"

namespace corvantis {

// `rects` as at most `most` rectangles covering them: where there are more,
// one per horizontal band of equal height across their extent, each the
// bounds of what lies in its band. A compositor pays for each rectangle it
// is told of.
std::vector<Rect> DamageBands(const std::vector<Rect>& rects, int most);
// How many rectangles a commit's damage has at most. A compositor that
// draws with OpenGL copies every damaged pixel into its texture, and pays
// for each rectangle too (KWin most: measured headless in llvmpipe, a pass
// of the standing picture on 1920x1080 at scale 2 cost it about 1.6 core-s/s
// as 16 bands over 56 % of the buffer, 1.9 as some 600 rectangles over 4 %,
// 1.4 as 128 over 21 %, where weston took 0.64, 0.34 and 0.36).
inline constexpr int kMostDamageRects = 128;
// A palette pass's damage: the recoloured attributes' runs, joined while
// that takes in no more than 8 times their pixels, then down to
// kMostDamageRects.
inline constexpr RunCover kDamageCover{.slack = 8, .most = kMostDamageRects};

class PictureBuffers {
 public:
  // Buffers of `size` in 32-bit pixels, the picture fitted in them on black;
  // every buffer known so far is forgotten.
  void SetSize(Size size);
  const Size& BufferSize() const { return size_; }
  // Adds a new buffer of the current size (pitch = width), all black, and
  // gives its number.
  int Add(std::uint32_t* pixels);
  // Whether the display changed since the last update, or no buffer was
  // updated at this size yet.
  bool Changed(const Display& display) const;
  // Brings buffer `number` up to date with the display and returns where it
  // differs from the buffer updated before it: the damage of attaching it
  // in place of that one. Nothing where nothing changed.
  const std::vector<Rect>& Update(int number, const Display& display, const PixelLookup& lookup);
  // How buffer `number`'s last update went, for tests and benchmarks.
  PictureUpdater::Kind LastKind(int number) const;

 private:
  struct Buffer {
    std::uint32_t* pixels = nullptr;
    std::unique_ptr<PictureUpdater> updater;
  };

  Size size_;
  std::vector<Buffer> buffers_;
  // The picture of the buffer last updated, which the next is compared to.
  bool shown_ = false;
  int last_ = -1;
  Display::ChangeNumber shownChange_ = 0;
  PixelLookup shownLookup_{};
  std::vector<Rect> whole_;
};

}  // namespace corvantis
