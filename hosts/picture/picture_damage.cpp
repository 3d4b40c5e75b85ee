// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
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
      changed_ = CoverOf(recoloured);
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
    changedSince_ = CoverOf(recoloured);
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
  coverOf_.clear();
}

// The cycling loop goes round the same few pairs of attributes, so each
// pair's rectangles are worked out once.
const std::vector<Rect>& PictureUpdater::CoverOf(std::uint16_t kinds) {
  for (const auto& [known, rects] : coverOf_) {
    if (known == kinds) return rects;
  }
  constexpr std::size_t kMostRemembered = 64;
  if (coverOf_.size() >= kMostRemembered) coverOf_.clear();
  if (!byRuns_) {
    coverOf_.emplace_back(kinds, tiles_.Rectangles(kinds));
    return coverOf_.back().second;
  }
  // The attributes' runs in one list, in row order, as CoverRuns takes them.
  joined_.clear();
  for (unsigned left = kinds; left != 0; left &= left - 1) {
    const std::vector<Rect>& runs = runs_.Of(static_cast<std::size_t>(std::countr_zero(left)));
    const auto middle = static_cast<std::ptrdiff_t>(joined_.size());
    joined_.insert(joined_.end(), runs.begin(), runs.end());
    std::inplace_merge(
        joined_.begin(), joined_.begin() + middle, joined_.end(),
        [](const Rect& a, const Rect& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  }
  coverOf_.emplace_back(kinds, CoverRuns(joined_, runCover_));
  return coverOf_.back().second;
}

namespace {

long long AreaOf(const Rect& rect) {
  return static_cast<long long>(rect.width) * static_cast<long long>(rect.height);
}

// Joins rectangles two at a time, those whose bounds grow least first.
// Each keeps the one it would grow least with; after a join only those
// whose partner was joined look again, the others only at the new one.
class Joiner {
 public:
  explicit Joiner(std::vector<Rect>& rects)
      : rects_(rects),
        alive_(rects.size(), true),
        partner_(rects.size(), 0),
        growth_(rects.size(), 0) {}

  // Until at most `most` are left.
  void JoinDownTo(std::size_t most) {
    if (rects_.size() <= most) return;
    for (std::size_t a = 0; a < rects_.size(); ++a) FindPartner(a);
    for (std::size_t left = rects_.size(); left > most; --left) JoinCheapest();
    std::size_t kept = 0;
    for (std::size_t a = 0; a < rects_.size(); ++a) {
      if (alive_[a]) rects_[kept++] = rects_[a];
    }
    rects_.resize(kept);
  }

 private:
  long long Growth(std::size_t a, std::size_t b) const {
    return AreaOf(Bounds(rects_[a], rects_[b])) - AreaOf(rects_[a]) - AreaOf(rects_[b]);
  }

  void FindPartner(std::size_t a) {
    bool found = false;
    for (std::size_t b = 0; b < rects_.size(); ++b) {
      if (b == a || !alive_[b]) continue;
      const long long growth = Growth(a, b);
      if (!found || growth < growth_[a]) {
        growth_[a] = growth;
        partner_[a] = b;
        found = true;
      }
    }
  }

  void JoinCheapest() {
    std::size_t best = rects_.size();
    for (std::size_t a = 0; a < rects_.size(); ++a) {
      if (alive_[a] && (best == rects_.size() || growth_[a] < growth_[best])) best = a;
    }
    const std::size_t other = partner_[best];
    rects_[best] = Bounds(rects_[best], rects_[other]);
    alive_[other] = false;
    for (std::size_t a = 0; a < rects_.size(); ++a) {
      if (!alive_[a]) continue;
      if (a == best || partner_[a] == best || partner_[a] == other) {
        FindPartner(a);
      } else if (const long long growth = Growth(a, best); growth < growth_[a]) {
        growth_[a] = growth;
        partner_[a] = best;
      }
    }
  }

  std::vector<Rect>& rects_;
  std::vector<bool> alive_;
  std::vector<std::size_t> partner_;
  std::vector<long long> growth_;
};

}  // namespace

std::vector<Rect> CoverRuns(const std::vector<Rect>& runs, RunCover cover) {
  // The rectangles still open to grow downwards, each with the pixels of
  // the runs it holds.
  struct Open {
    Rect bounds;
    long long pixels;
  };
  std::vector<Rect> rects;
  std::vector<Open> open;
  for (const Rect& run : runs) {
    // A rectangle that ends above this run's row can take no more runs.
    std::erase_if(open, [&](const Open& candidate) {
      if (candidate.bounds.Bottom() >= run.y) return false;
      rects.push_back(candidate.bounds);
      return true;
    });
    // Of the open rectangles this run touches (in its row or the one
    // above, side by side or overlapping), the one that grows least with
    // it and stays within the slack.
    Open* best = nullptr;
    long long bestGrowth = 0;
    for (Open& candidate : open) {
      const Rect& bounds = candidate.bounds;
      if (run.x > bounds.Right() || bounds.x > run.Right()) continue;
      const long long joined = AreaOf(Bounds(bounds, run));
      if (joined > (candidate.pixels + AreaOf(run)) * cover.slack) continue;
      if (best == nullptr || joined - AreaOf(bounds) < bestGrowth) {
        best = &candidate;
        bestGrowth = joined - AreaOf(bounds);
      }
    }
    if (best != nullptr) {
      best->bounds = Bounds(best->bounds, run);
      best->pixels += AreaOf(run);
    } else {
      open.push_back({run, AreaOf(run)});
    }
  }
  for (const Open& candidate : open) rects.push_back(candidate.bounds);
  Joiner(rects).JoinDownTo(std::max<std::size_t>(cover.most, 1));
  return rects;
}

}  // namespace corvantis
