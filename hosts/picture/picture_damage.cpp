#include "hosts/picture/picture_damage.h"

#include <algorithm>
#include <bit>
#include <cstddef>

namespace corvantis {

void DamageTiles::SetArea(Rect area, int tileWidth, int tileHeight) {
  area_ = area;
  tileWidth_ = std::max(tileWidth, 1);
  tileHeight_ = std::max(tileHeight, 1);
  columns_ = area.width > 0 ? (area.width + tileWidth_ - 1) / tileWidth_ : 0;
  rows_ = area.height > 0 ? (area.height + tileHeight_ - 1) / tileHeight_ : 0;
  tiles_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
}

void DamageTiles::Clear() { std::fill(tiles_.begin(), tiles_.end(), std::uint16_t{0}); }

void DamageTiles::Mark(const Rect& rect, std::uint16_t kinds) {
  const Rect clipped = Intersection(rect, area_);
  if (clipped.Empty()) return;
  // In pixels from the area's corner.
  const int left = clipped.x - area_.x;
  const int top = clipped.y - area_.y;
  const int right = clipped.Right() - area_.x;
  const int bottom = clipped.Bottom() - area_.y;
  for (int row = top / tileHeight_; row <= (bottom - 1) / tileHeight_; ++row) {
    std::uint16_t* tile = tiles_.data() + static_cast<std::ptrdiff_t>(row) * columns_;
    for (int column = left / tileWidth_; column <= (right - 1) / tileWidth_; ++column) {
      tile[column] |= kinds;
    }
  }
}

std::vector<Rect> DamageTiles::Rectangles(std::uint16_t kinds) const {
  // Runs of tiles, in tile units, still open to grow downwards: those of the
  // row above, in column order.
  struct Open {
    int first;
    int end;
    int top;
  };
  std::vector<Rect> rects;
  std::vector<Open> open;
  std::vector<Open> next;
  const auto close = [&](const Open& run, int endRow) {
    const int x = area_.x + run.first * tileWidth_;
    const int y = area_.y + run.top * tileHeight_;
    rects.push_back({x, y, std::min(area_.x + run.end * tileWidth_, area_.x + area_.width) - x,
                     std::min(area_.y + endRow * tileHeight_, area_.y + area_.height) - y});
  };
  for (int row = 0; row <= rows_; ++row) {
    next.clear();
    std::size_t above = 0;
    for (int column = 0; row < rows_ && column < columns_;) {
      const std::uint16_t* tile = tiles_.data() + static_cast<std::ptrdiff_t>(row) * columns_;
      if ((tile[column] & kinds) == 0) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < columns_ && (tile[column] & kinds) != 0) ++column;
      // Runs above that end before this one starts are finished.
      while (above < open.size() && open[above].end <= first) close(open[above++], row);
      if (above < open.size() && open[above].first == first && open[above].end == column) {
        next.push_back(open[above++]);
      } else {
        next.push_back({first, column, row});
      }
    }
    while (above < open.size()) close(open[above++], row);
    std::swap(open, next);
  }
  return rects;
}

void PictureUpdater::SetTarget(Rect rect) {
  scaler_.SetTarget(rect);
  // Measured under Xvfb: on a large picture small tiles win, as fewer
  // pixels go to the X server; on a small one the rectangles' own cost
  // wins, and tiles grow (128x16 at 1x, 64x8 at 2x, 32x4 at 4x).
  const int factor = std::max(rect.width / kScreenWidth, 1);
  tiles_.SetArea(rect, std::max(128 / factor, 32), std::max(16 / factor, 4));
  known_ = false;
}

void PictureUpdater::UpdateWhole(const Pixels& pixels, const PixelLookup& lookup,
                                 std::uint32_t* buffer, std::ptrdiff_t pitch) {
  scaler_.Draw(pixels, lookup, buffer, pitch);
  changed_.assign(1, scaler_.Target());
  lastKind_ = Kind::kWhole;
}

const std::vector<Rect>& PictureUpdater::Update(const Display& display, const PixelLookup& lookup,
                                                std::uint32_t* buffer, std::ptrdiff_t pitch) {
  changed_.clear();
  lastKind_ = Kind::kNothing;
  const Pixels& pixels = display.PixelBuffer();
  if (!known_) {
    UpdateWhole(pixels, lookup, buffer, pitch);
    known_ = true;
    runsKnown_ = false;
  } else if (display.LatestChange() != shownChange_) {
    const std::uint16_t recoloured = Recoloured(display, shownChange_, shownLookup_, lookup);
    // Runs of changed rows, converted whole: bands of rows as the display
    // stamps them.
    bool rowsChanged = false;
    display.ForEachChangedRowRun(shownChange_, [&](int first, int end) {
      rowsChanged = true;
      if (recoloured != 0) return;  // converted whole below
      scaler_.DrawRows(pixels, lookup, buffer, pitch, first, end);
      const Rect rows = scaler_.TargetOf(0, kScreenWidth, first, end);
      if (rows.height > 0) changed_.push_back(rows);
      lastKind_ = Kind::kRows;
    });
    if (rowsChanged) {
      runsKnown_ = false;
      // New colours and new pixels at once: what the rows left alone show
      // is out of date too.
      if (recoloured != 0) UpdateWhole(pixels, lookup, buffer, pitch);
    } else if (recoloured != 0) {
      if (!runsKnown_) LearnRuns(pixels);
      Recolour(recoloured, lookup, buffer, pitch);
      changed_ = TilesOf(recoloured);
      lastKind_ = Kind::kAttributes;
    }
  }
  shownLookup_ = lookup;
  shownChange_ = display.LatestChange();
  return changed_;
}

// The runs of each attribute in `recoloured`, filled with its new colour.
void PictureUpdater::Recolour(std::uint16_t recoloured, const PixelLookup& lookup,
                              std::uint32_t* buffer, std::ptrdiff_t pitch) const {
  for (unsigned left = recoloured; left != 0; left &= left - 1) {
    const auto attribute = static_cast<std::size_t>(std::countr_zero(left));
    const std::uint32_t colour = lookup[attribute];
    for (const Rect& run : runs_.Of(attribute)) {
      std::uint32_t* row = buffer + static_cast<std::ptrdiff_t>(run.y) * pitch + run.x;
      for (int y = 0; y < run.height; ++y, row += pitch) std::fill_n(row, run.width, colour);
    }
  }
}

std::uint16_t PictureUpdater::Recoloured(const Display& display, Display::ChangeNumber since,
                                         const PixelLookup& before, const PixelLookup& lookup) {
  std::uint16_t recoloured = 0;
  for (int i = 0; i < kAttributeCount; ++i) {
    const auto entry = static_cast<std::size_t>(i);
    if (display.PaletteChange(i) > since && lookup[entry] != before[entry]) {
      recoloured = static_cast<std::uint16_t>(recoloured | 1U << i);
    }
  }
  return recoloured;
}

const std::vector<Rect>& PictureUpdater::ChangedSince(const Display& display,
                                                      Display::ChangeNumber since,
                                                      const PixelLookup& before) {
  changedSince_.clear();
  const std::uint16_t recoloured = Recoloured(display, since, before, shownLookup_);
  bool rowsChanged = false;
  display.ForEachChangedRowRun(since, [&](int first, int end) {
    rowsChanged = true;
    const Rect rows = scaler_.TargetOf(0, kScreenWidth, first, end);
    if (rows.height > 0) changedSince_.push_back(rows);
  });
  if (rowsChanged && recoloured != 0) {
    changedSince_.assign(1, scaler_.Target());
  } else if (recoloured != 0) {
    if (!runsKnown_) LearnRuns(display.PixelBuffer());
    changedSince_ = TilesOf(recoloured);
  }
  return changedSince_;
}

// Each row's runs of one attribute, where they land in the buffer, and the
// tiles they touch.
void PictureUpdater::LearnRuns(const Pixels& pixels) {
  runs_.Learn(pixels, [this](const Rect& run) {
    return scaler_.TargetOf(run.x, run.Right(), run.y, run.Bottom());
  });
  tiles_.Clear();
  for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
    const auto kind = static_cast<std::uint16_t>(1U << attribute);
    for (const Rect& target : runs_.Of(static_cast<std::size_t>(attribute))) {
      tiles_.Mark(target, kind);
    }
  }
  runsKnown_ = true;
  tilesOf_.clear();
}

// The cycling loop goes round the same few pairs of attributes, so each
// pair's rectangles are worked out once.
const std::vector<Rect>& PictureUpdater::TilesOf(std::uint16_t kinds) {
  for (const auto& [known, rects] : tilesOf_) {
    if (known == kinds) return rects;
  }
  constexpr std::size_t kMostRemembered = 64;
  if (tilesOf_.size() >= kMostRemembered) tilesOf_.clear();
  tilesOf_.emplace_back(kinds, tiles_.Rectangles(kinds));
  return tilesOf_.back().second;
}

}  // namespace corvantis
