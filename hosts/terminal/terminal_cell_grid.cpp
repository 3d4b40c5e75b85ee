// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_cell_grid.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace corvantis {

namespace {

// How many source pixels around its own a working pixel's grown span takes.
constexpr long kGrowth = 1;

}  // namespace

// Scans the area row by row and keeps the best-ranked attribute met so far. The ranks come from
// the caller, so the same search serves any order of preference.
int TopAttribute(const Pixels& pixels, const std::array<int, kAttributeCount>& rank,
                 const SourceArea& area) {
  int best = 0;
  // Below a rank of 0, so that an attribute ranked 0 still counts as found; the strict comparison
  // further down then keeps the earlier of two equals.
  int bestRank = -1;
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int x = area.x0; x < area.x1; ++x) {
      const int r = rank[line[x]];
      if (r > bestRank) {
        best = line[x];
        bestRank = r;
      }
    }
  }
  return best;
}

// The order matters: a symbol of 0 becomes a space first, so that the next test evens out its
// colours too. Emit compares whole cells, and without this two cells that look alike could differ
// and be sent again.
void NormaliseCell(TerminalCell& cell) {
  if (cell.symbol == 0) cell.symbol = kSpace;
  if (cell.symbol == kSpace) cell.foreground = cell.background;
  if (cell.symbol == kFullBlock) cell.background = cell.foreground;
}

CellGrid::CellGrid(const PictureLayout& layout, CellCharacters characters)
    : layout_(layout), characters_(std::move(characters)) {
  // The four axis tables are built here once and only read afterwards, which keeps the pointers
  // that SpansOf hands out valid.
  MapAxis(layout_.columns * kWorkSize, kScreenWidth, layout_.columns, spansX_, firstColumn_,
          lastColumn_);
  MapAxis(layout_.rows * kWorkSize, kScreenHeight, layout_.rows, spansY_, firstRow_, lastRow_);
  shown_.assign(CellCount(), TerminalCell{});
  wanted_.assign(CellCount(), TerminalCell{});
  marks_.assign(CellCount(), kUnmarked);
}

std::size_t CellGrid::CellCount() const {
  return static_cast<std::size_t>(layout_.columns) * static_cast<std::size_t>(layout_.rows);
}

std::size_t CellGrid::CellIndex(int column, int row) const {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(layout_.columns) +
         static_cast<std::size_t>(column);
}

// Working pixel i of `work` covers the source pixels it touches, at least
// one; its grown span one more on either side. Cell c of `cells` covers
// the working pixels [c * 8, c * 8 + 8).
void CellGrid::MapAxis(int work, int source, int cells, std::vector<Span>& spans,
                       std::vector<int>& firstCell, std::vector<int>& lastCell) {
  spans.resize(static_cast<std::size_t>(work));
  for (int i = 0; i < work; ++i) {
    // Rounds the start down and the end up, so neighbouring spans may share a source pixel but
    // leave none out. With 320 source and 200 working pixels, i = 1 stands for 1.6 to 3.2 and gets
    // [1, 4), while i = 0 gets [0, 2).
    const long begin = static_cast<long>(i) * source / work;
    const long end = std::clamp((static_cast<long>(i + 1) * source + work - 1) / work, begin + 1,
                                static_cast<long>(source));
    Span& span = spans[static_cast<std::size_t>(i)];
    span.from = static_cast<int>(begin);
    span.to = static_cast<int>(end);
    span.grownFrom = static_cast<int>(std::max(0L, begin - kGrowth));
    span.grownTo = static_cast<int>(std::min(static_cast<long>(source), end + kGrowth));
  }
  // An empty range to begin with: any cell number is below `cells` and above -1, so the first span
  // to reach a source pixel sets both ends.
  firstCell.assign(static_cast<std::size_t>(source), cells);
  lastCell.assign(static_cast<std::size_t>(source), -1);
  for (int i = 0; i < work; ++i) {
    const int cell = i / kWorkSize;
    const Span& span = spans[static_cast<std::size_t>(i)];
    // Goes by the grown span, so that a change just outside a cell marks that cell as well. With
    // one working pixel per source pixel, source pixel 7 lies in cell 0 and in the grown span of
    // working pixel 8, which gives it cells 0 to 1.
    for (int x = span.grownFrom; x < span.grownTo; ++x) {
      auto& first = firstCell[static_cast<std::size_t>(x)];
      auto& last = lastCell[static_cast<std::size_t>(x)];
      first = std::min(first, cell);
      last = std::max(last, cell);
    }
  }
}

CellGrid::CellSpans CellGrid::SpansOf(std::size_t index) const {
  const auto columns = static_cast<std::size_t>(layout_.columns);
  // With 80 columns, index 165 is column 5, row 2: its spans start at spansX_[40] and spansY_[16].
  return CellSpans{spansX_.data() + index % columns * kWorkSize,
                   spansY_.data() + index / columns * kWorkSize};
}

CellGrid::WorkingPixels CellGrid::WorkingAttributes(const Pixels& pixels,
                                                    const std::array<int, kAttributeCount>& rank,
                                                    std::size_t index) const {
  const CellSpans spans = SpansOf(index);
  WorkingPixels working{};
  for (int wy = 0; wy < kWorkSize; ++wy) {
    const Span& down = spans.down[wy];
    for (int wx = 0; wx < kWorkSize; ++wx) {
      const Span& across = spans.across[wx];
      working[static_cast<std::size_t>(wy * kWorkSize + wx)] =
          TopAttribute(pixels, rank, {across.from, across.to, down.from, down.to});
    }
  }
  return working;
}

SourceArea CellGrid::Under(std::size_t index) const {
  const CellSpans spans = SpansOf(index);
  // Starts and ends do not decrease along an axis, so the first and last working pixels bound the
  // whole cell.
  return SourceArea{spans.across[0].from, spans.across[kWorkSize - 1].to, spans.down[0].from,
                    spans.down[kWorkSize - 1].to};
}

SourceArea CellGrid::GrownUnder(std::size_t index) const {
  const CellSpans spans = SpansOf(index);
  return SourceArea{spans.across[0].grownFrom, spans.across[kWorkSize - 1].grownTo,
                    spans.down[0].grownFrom, spans.down[kWorkSize - 1].grownTo};
}

void CellGrid::Clear(const TerminalCell& cleared) {
  // Only the shown cells are reset; the wanted ones keep their old contents, and Emit sends those
  // unless Want replaces them first.
  std::fill(shown_.begin(), shown_.end(), cleared);
  // As the cells already carry this mark, MarkChangedPixels appends none of them to its list until
  // Emit has unmarked them.
  std::fill(marks_.begin(), marks_.end(), kChangedPixels);
}

void CellGrid::MarkChangedPixels(const Display& display, const Pixels& lastPixels,
                                 std::vector<std::size_t>& changed) {
  const Pixels& pixels = display.PixelBuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * kScreenWidth;
    if (std::memcmp(pixels.data() + start, lastPixels.data() + start, kScreenWidth) == 0) continue;
    const int rowFirst = firstRow_[static_cast<std::size_t>(y)];
    const int rowLast = lastRow_[static_cast<std::size_t>(y)];
    int x = 0;
    while (x < kScreenWidth) {
      if (pixels[start + static_cast<std::size_t>(x)] ==
          lastPixels[start + static_cast<std::size_t>(x)]) {
        ++x;
        continue;
      }
      const int columnFirst = firstColumn_[static_cast<std::size_t>(x)];
      int columnLast = lastColumn_[static_cast<std::size_t>(x)];
      // Skip the rest of this run of cells: they are marked already.
      while (x < kScreenWidth && firstColumn_[static_cast<std::size_t>(x)] <= columnLast) {
        // The pixels passed over here are not compared, so the range widens to take in the cells
        // of each one; otherwise a difference among them could go unmarked.
        columnLast = std::max(columnLast, lastColumn_[static_cast<std::size_t>(x)]);
        ++x;
      }
      for (int row = rowFirst; row <= rowLast; ++row) {
        for (int column = columnFirst; column <= columnLast; ++column) {
          const std::size_t index = CellIndex(column, row);
          // A cell marked only as recoloured passes this test: its mark is raised and it is
          // listed. Several differing pixels in one cell list it once.
          if (marks_[index] == kChangedPixels) continue;
          marks_[index] = kChangedPixels;
          changed.push_back(index);
        }
      }
    }
  }
}

void CellGrid::MarkRecoloured(std::size_t index) {
  // Leaves a changed-pixels mark in place, since that is the stronger of the two.
  if (marks_[index] == kUnmarked) marks_[index] = kRecoloured;
}

void CellGrid::MarkResent(std::size_t index) {
  // The mark is needed too, since Emit passes over unmarked cells whatever they show. What goes
  // out is the cell last given to Want.
  MarkRecoloured(index);
  // Nothing the terminal shows: Emit sends the cell whatever it is.
  shown_[index].symbol = 0;
}

TerminalCell CellGrid::Shown(int column, int row) const {
  if (column < 0 || row < 0 || column >= layout_.columns || row >= layout_.rows) {
    return TerminalCell{};
  }
  return shown_[CellIndex(column, row)];
}

std::optional<std::array<bool, kWorkSize * kWorkSize>> CellGrid::CornerQuadrants(
    std::size_t index) const {
  const auto columns = static_cast<std::size_t>(layout_.columns);
  const bool left = index % columns == 0;
  const bool right = index % columns == columns - 1;
  const bool top = index / columns == 0;
  const bool bottom = index / columns == static_cast<std::size_t>(layout_.rows) - 1;
  // In a grid one column wide each cell is at both the left and the right edge, so no single pair
  // of sides can be chosen; one row alike.
  if (!((left || right) && (top || bottom)) || (left && right) || (top && bottom)) {
    return std::nullopt;
  }
  constexpr int kHalf = kWorkSize / 2;
  std::array<bool, kWorkSize * kWorkSize> quadrants{};
  for (int wy = 0; wy < kWorkSize; ++wy) {
    for (int wx = 0; wx < kWorkSize; ++wx) {
      // Leaves out only the quadrant facing the picture's middle. At the top left, working pixel
      // (6, 1) is set because 1 < 4, and (5, 5) is not.
      quadrants[static_cast<std::size_t>(wy * kWorkSize + wx)] =
          (left ? wx < kHalf : wx >= kHalf) || (top ? wy < kHalf : wy >= kHalf);
    }
  }
  return quadrants;
}

void CellGrid::Emit(ColourWriter& colours, std::string& out) {
  // The cursor's place is unknown at first, so the first cell sent gets an absolute move.
  int cursorRow = -1;
  int cursorColumn = -1;
  for (int row = 0; row < layout_.rows; ++row) {
    for (int column = 0; column < layout_.columns; ++column) {
      const std::size_t index = CellIndex(column, row);
      if (marks_[index] == kUnmarked) continue;
      // Unmarked before the comparison, so that a cell which turns out to look the same does not
      // stay marked for the next frame.
      marks_[index] = kUnmarked;
      const TerminalCell& cell = wanted_[index];
      if (cell == shown_[index]) continue;
      // Recorded as shown once it is queued in `out`; the record holds only if that text reaches
      // the terminal.
      shown_[index] = cell;
      const int screenRow = layout_.top + row;
      const int screenColumn = layout_.left + column;
      // After a cell at screen column 3 the cursor is at 4: a cell at 4 needs no move, one at 7 a
      // step of 3 forward.
      if (screenRow == cursorRow && screenColumn > cursorColumn) {
        AppendCursorForward(out, screenColumn - cursorColumn);
      } else if (screenRow != cursorRow || screenColumn != cursorColumn) {
        AppendCursorTo(out, screenRow, screenColumn);
      }
      colours.SetColoursFor(out, cell);
      characters_.Append(out, cell.symbol);
      cursorRow = screenRow;
      // Counts on each symbol taking up one column; a wider one would put the relative moves after
      // it out of place.
      cursorColumn = screenColumn + 1;
    }
  }
  // At the end of a line the cursor waits to wrap: the next frame moves it
  // before anything else, as it does at the start of every frame.
}

}  // namespace corvantis
