/*
 * Turns changes of the display into the rectangles a surface has to be told about when one of
 * several buffers is attached. SetSize starts a new set, Add gives each buffer an updater of its
 * own, and Update redraws one buffer and compares it with the one updated before it. That
 * comparison rests on the change number and the colour lookup kept from the previous Update, so
 * buffers have to be attached in the order they are updated. DamageBands stands apart and shortens
 * a list of rectangles.
 */
#include "hosts/wayland/wayland_buffers.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstring>

namespace corvantis {

// An empty list is returned as it is, so front() has an element to read.
std::vector<PictureRect> DamageBands(const std::vector<PictureRect>& rects, int most) {
  if (rects.size() <= static_cast<std::size_t>(std::max(most, 1))) return rects;
  int top = rects.front().y;
  int bottom = top;
  for (const PictureRect& rect : rects) {
    top = std::min(top, rect.y);
    bottom = std::max(bottom, rect.y + rect.height);
  }
  // No more bands than rows, and the height rounded up so that the bands reach the bottom: 10 rows
  // in 4 bands gives (10 + 3) / 4 = 3, with bands starting at rows 0, 3, 6 and 9.
  const int bands = std::min(most, bottom - top);
  const int bandHeight = (bottom - top + bands - 1) / bands;
  struct Bounds {
    int left, right, top, bottom;
  };
  std::vector<Bounds> bounds(static_cast<std::size_t>(bands), {0, 0, 0, 0});
  std::vector<bool> used(static_cast<std::size_t>(bands), false);
  for (const PictureRect& rect : rects) {
    // A rectangle is cut at the band edges: with bands of 3, rows 2 to 6 give the parts 2, 3 to 5
    // and 6.
    for (int band = (rect.y - top) / bandHeight;
         band < bands && top + band * bandHeight < rect.y + rect.height; ++band) {
      const int bandTop = top + band * bandHeight;
      const Bounds part{rect.x, rect.x + rect.width, std::max(rect.y, bandTop),
                        std::min(rect.y + rect.height, bandTop + bandHeight)};
      Bounds& into = bounds[static_cast<std::size_t>(band)];
      if (!used[static_cast<std::size_t>(band)]) {
        into = part;
        used[static_cast<std::size_t>(band)] = true;
      } else {
        into = {std::min(into.left, part.left), std::max(into.right, part.right),
                std::min(into.top, part.top), std::max(into.bottom, part.bottom)};
      }
    }
  }
  std::vector<PictureRect> merged;
  for (int band = 0; band < bands; ++band) {
    // A band nothing touched gives no rectangle.
    if (!used[static_cast<std::size_t>(band)]) continue;
    const Bounds& b = bounds[static_cast<std::size_t>(band)];
    merged.push_back({b.left, b.top, b.right - b.left, b.bottom - b.top});
  }
  return merged;
}

// Numbers given by Add end here, and the next Update reports the whole picture.
void PictureBuffers::SetSize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  buffers_.clear();
  shown_ = false;
  last_ = -1;
}

int PictureBuffers::Add(std::uint32_t* pixels) {
  Buffer buffer;
  buffer.pixels = pixels;
  buffer.updater = std::make_unique<PictureUpdater>();
  buffer.updater->SetTarget(FitPictureInWindow(width_, height_));
  buffers_.push_back(std::move(buffer));
  return static_cast<int>(buffers_.size()) - 1;
}

bool PictureBuffers::Changed(const Display& display) const {
  return !shown_ || display.LatestChange() != shownChange_;
}

PictureUpdater::Kind PictureBuffers::LastKind(int number) const {
  return buffers_[static_cast<std::size_t>(number)].updater->LastKind();
}

const std::vector<PictureRect>& PictureBuffers::Update(int number, const Display& display,
                                                       const PixelLookup& lookup) {
  Buffer& buffer = buffers_[static_cast<std::size_t>(number)];
  const std::vector<PictureRect>& own =
      buffer.updater->Update(display, lookup, buffer.pixels, static_cast<std::ptrdiff_t>(width_));
  const bool first = !shown_;
  const bool same = number == last_;
  last_ = number;
  // Copied before they are overwritten: ChangedSince needs the state of the buffer shown before,
  // not the new one.
  const Display::ChangeNumber since = shownChange_;
  const PixelLookup before = shownLookup_;
  shown_ = true;
  shownChange_ = display.LatestChange();
  shownLookup_ = lookup;
  if (first) {
    // Nothing of the picture was shown at this size: all of it is new.
    whole_.assign(1, {0, 0, width_, height_});
    return whole_;
  }
  // Where this buffer is the one shown, its own changes are the damage.
  if (same) return own;
  return buffer.updater->ChangedSince(display, since, before);
}

}  // namespace corvantis
