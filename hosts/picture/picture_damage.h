// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Which parts of a drawable's picture changed since it was last shown, and
// bringing a 32-bit copy of it up to date by converting only those: the SDL
// window host's surface and texture copy, and each of the Wayland host's
// buffers. Needs no window, like the scaler it draws with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "hosts/picture/picture_geometry.h"
#include "hosts/picture/picture_runs.h"
#include "hosts/picture/picture_scaler.h"
#include "platform/display.h"

namespace corvantis {

// Gathers changed areas of a drawable into a modest number of rectangles, by
// tiles. An X server's cost of a rectangle is that of a few hundred pixels,
// and of each row in it, that of a hundred or so (a row of a large screen is
// a new stretch of memory), so a tile is wider than high: a thin diagonal
// costs a tile per step rather than a rectangle per pixel or its whole
// bounding box. Each tile keeps which of 16 kinds of change (the
// attributes) it holds.
class DamageTiles {
 public:
  void SetArea(Rect area, int tileWidth, int tileHeight);
  const Rect& Area() const { return area_; }
  void Clear();
  // Marks the tiles `rect` touches (clipped to the area) with `kinds`.
  void Mark(const Rect& rect, std::uint16_t kinds);
  // The tiles holding any of `kinds`: each row's runs of tiles side by side,
  // a run joined with the same run in the rows below; clipped to the area.
  std::vector<Rect> Rectangles(std::uint16_t kinds) const;

 private:
  Rect area_;
  int tileWidth_ = 1;
  int tileHeight_ = 1;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<std::uint16_t> tiles_;
};

// How the pixels of recoloured attributes are gathered into rectangles for
// a compositor: the attributes' runs themselves, joined (CoverRuns).
struct RunCover {
  // At most this many times the pixels of the runs a joined rectangle holds.
  int slack = 1;
  // At most this many rectangles in all.
  std::size_t most = 1;
};

// Rectangles covering `runs` (one row high each, in row order and, within a
// row, left to right). First each the bounds of runs that touch row after
// row, as long as they stay within `cover.slack` times the runs' own
// pixels; then, while there are more than `cover.most`, the two whose
// bounds grow least joined. Lines that cross the picture in every direction
// need several hundred rectangles to be covered closely: tiles or bands of
// fewer take in many times the pixels that changed.
std::vector<Rect> CoverRuns(const std::vector<Rect>& runs, RunCover cover);

// Keeps a 32-bit copy of the display (the picture's rectangle in a surface,
// or a texture's pixels) up to date by converting only what changed since
// the last update, and says which rectangles of it changed. Rows the display
// stamped as changed are converted whole. Once the pixels stand still (the
// palette cycling), each attribute's pixels are known as runs, and a palette
// change rewrites only the runs of the attributes whose colour changed and
// sends only the tiles that hold them (for an X server), or the runs
// themselves, joined (for a compositor, with a RunCover).
class PictureUpdater {
 public:
  PictureUpdater() = default;
  explicit PictureUpdater(RunCover cover) : runCover_(cover), byRuns_(true) {}
  // The picture's place; the next update converts it all.
  void SetTarget(Rect rect);
  void Forget() { known_ = false; }
  // Brings `buffer` (`pitch` in pixels) up to date with `display`, whose
  // colours `lookup` gives. The rectangles that changed; none when nothing
  // did.
  const std::vector<Rect>& Update(const Display& display, const PixelLookup& lookup,
                                  std::uint32_t* buffer, std::ptrdiff_t pitch);
  // Right after an update: where the picture now differs from what it
  // showed at change `since` through the colours `before`, as if this copy
  // had been brought up to date from then. For another copy of the picture
  // made then, which is on the screen while this one replaces it.
  const std::vector<Rect>& ChangedSince(const Display& display, Display::ChangeNumber since,
                                        const PixelLookup& before);
  // How the last update went, for benchmarks and tests.
  enum class Kind : unsigned char { kNothing, kWhole, kRows, kAttributes };
  Kind LastKind() const { return lastKind_; }

 private:
  void LearnRuns(const Pixels& pixels);
  void Recolour(std::uint16_t recoloured, const PixelLookup& lookup, std::uint32_t* buffer,
                std::ptrdiff_t pitch) const;
  // The attributes whose colour in `lookup` differs from `before` and was
  // written after change `since`.
  static std::uint16_t Recoloured(const Display& display, Display::ChangeNumber since,
                                  const PixelLookup& before, const PixelLookup& lookup);
  // The rectangles that hold the pixels of `kinds`: tiles or joined runs.
  const std::vector<Rect>& CoverOf(std::uint16_t kinds);
  void UpdateWhole(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                   std::ptrdiff_t pitch);

  RunCover runCover_;
  bool byRuns_ = false;
  PictureScaler scaler_;
  bool known_ = false;
  Display::ChangeNumber shownChange_ = 0;
  PixelLookup shownLookup_{};
  bool runsKnown_ = false;
  // For each attribute, where its runs of pixels land.
  AttributeRuns runs_;
  DamageTiles tiles_;
  std::vector<std::pair<std::uint16_t, std::vector<Rect>>> coverOf_;
  std::vector<Rect> joined_;  // the runs of several attributes, for CoverRuns
  std::vector<Rect> changed_;
  std::vector<Rect> changedSince_;
  Kind lastKind_ = Kind::kNothing;
};

}  // namespace corvantis
