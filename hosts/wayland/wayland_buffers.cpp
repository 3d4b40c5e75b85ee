// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/wayland/wayland_buffers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace corvantis {

// Keeps several buffers in step with one display and finds what changes on screen when one
// replaces another. SetSize empties the set, Add gives each buffer an updater of its own, and
// Update draws into one buffer and returns its damage. That damage is measured from the change
// number and lookup left by the Update before, whichever buffer it was for, so updates must follow
// the order of showing. DamageBands works on a list of rectangles alone.
std::vector<Rect> DamageBands(const std::vector<Rect>& rects, int most) {
  if (rects.size() <= static_cast<std::size_t>(std::max(most, 1))) return rects;
  int top = rects.front().y;
  int bottom = top;
  for (const Rect& rect : rects) {
    top = std::min(top, rect.y);
    bottom = std::max(bottom, rect.Bottom());
  }
  const int bands = std::min(most, bottom - top);
  // Rounded up so that the bands reach `bottom`: 1080 rows in 128 bands give 1207 / 128 = 9, and
  // 120 bands of 9 already cover them, so the last 8 stay unused.
  const int bandHeight = (bottom - top + bands - 1) / bands;
  // Each band's bounds, once anything lies in it.
  std::vector<Rect> bounds(static_cast<std::size_t>(bands));
  std::vector<bool> used(static_cast<std::size_t>(bands), false);
  for (const Rect& rect : rects) {
    // A rectangle goes into each band it crosses, cut at the edges: with `top` 0 and bands of 9,
    // rows 25 to 34 put 25 and 26 in band 2, the rest in band 3.
    for (int band = (rect.y - top) / bandHeight;
         band < bands && top + band * bandHeight < rect.Bottom(); ++band) {
      const int bandTop = top + band * bandHeight;
      const Rect part = Rect::FromEdges(rect.x, std::max(rect.y, bandTop), rect.Right(),
                                        std::min(rect.Bottom(), bandTop + bandHeight));
      Rect& into = bounds[static_cast<std::size_t>(band)];
      if (!used[static_cast<std::size_t>(band)]) {
        into = part;
        used[static_cast<std::size_t>(band)] = true;
      } else {
        into = Bounds(into, part);
      }
    }
  }
  std::vector<Rect> merged;
  for (int band = 0; band < bands; ++band) {
    if (used[static_cast<std::size_t>(band)]) {
      merged.push_back(bounds[static_cast<std::size_t>(band)]);
    }
  }
  return merged;
}

void PictureBuffers::SetSize(Size size) {
  size_ = {std::max(size.width, 0), std::max(size.height, 0)};
  buffers_.clear();
  shown_ = false;
  // A number no buffer has, so none passes for the one shown last.
  last_ = -1;
}

int PictureBuffers::Add(std::uint32_t* pixels) {
  Buffer buffer;
  buffer.pixels = pixels;
  buffer.updater = std::make_unique<PictureUpdater>(kDamageCover);
  buffer.updater->SetTarget(FitPicture(size_.width, size_.height));
  buffers_.push_back(std::move(buffer));
  return static_cast<int>(buffers_.size()) - 1;
}

bool PictureBuffers::Changed(const Display& display) const {
  return !shown_ || display.LatestChange() != shownChange_;
}

PictureUpdater::Kind PictureBuffers::LastKind(int number) const {
  return buffers_[static_cast<std::size_t>(number)].updater->LastKind();
}

const std::vector<Rect>& PictureBuffers::Update(int number, const Display& display,
                                                const PixelLookup& lookup) {
  Buffer& buffer = buffers_[static_cast<std::size_t>(number)];
  const std::vector<Rect>& own = buffer.updater->Update(display, lookup, buffer.pixels,
                                                        static_cast<std::ptrdiff_t>(size_.width));
  const bool first = !shown_;
  const bool same = number == last_;
  last_ = number;
  // Kept before the fields below are overwritten: ChangedSince compares with the picture shown
  // until now.
  const Display::ChangeNumber since = shownChange_;
  const PixelLookup before = shownLookup_;
  shown_ = true;
  shownChange_ = display.LatestChange();
  shownLookup_ = lookup;
  if (first) {
    // Nothing of the picture was shown at this size: all of it is new.
    whole_.assign(1, {0, 0, size_.width, size_.height});
    return whole_;
  }
  // Where this buffer is the one shown, its own changes are the damage.
  if (same) return own;
  return buffer.updater->ChangedSince(display, since, before);
}

}  // namespace corvantis
