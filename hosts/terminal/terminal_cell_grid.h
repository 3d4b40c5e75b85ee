// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_cell_strips.h"
#include "hosts/terminal/terminal_console_font.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "platform/display.h"

namespace corvantis {

// The source pixels [from, to) a working pixel covers along one axis, and
// [grownFrom, grownTo) with its neighbours.
struct Span {
  int from = 0;
  int to = 0;
  int grownFrom = 0;
  int grownTo = 0;
};

// Source pixels [x0, x1) x [y0, y1).
struct SourceArea {
  int x0 = 0;
  int x1 = 0;
  int y0 = 0;
  int y1 = 0;
};

// The attribute of the source pixels in `area` that ranks highest in
// `rank` (the first met among equals; 0 for no pixels): the attribute that
// wins a working pixel when several source pixels fall into it.
int TopAttribute(const Pixels& pixels, const std::array<int, kAttributeCount>& rank,
                 const SourceArea& area);

// Colours that cannot be seen are no difference: a space shows only its
// background, a full block only its foreground.
void NormaliseCell(TerminalCell& cell);

// The picture in character cells, whatever colours they are drawn in: which
// source pixels each cell's working pixels cover, which cells are to be
// worked out again for the next frame (marked), what each is to look like
// and what the terminal shows. Emit sends the marked cells that look
// different from what the terminal shows.
class CellGrid {
 public:
  // Symbols written as `characters` has them.
  explicit CellGrid(const PictureLayout& layout, CellCharacters characters = {});

  std::size_t CellCount() const;
  std::size_t CellIndex(int column, int row) const;

  // The spans of cell `index`'s working pixels: across[wx] and down[wy]
  // for wx, wy in [0, kWorkSize).
  struct CellSpans {
    const Span* across;
    const Span* down;
  };
  CellSpans SpansOf(std::size_t index) const;
  // The attribute each of the cell's working pixels takes, row by row: the
  // one that ranks highest in `rank` among the source pixels it covers.
  using WorkingPixels = std::array<int, kWorkSize * kWorkSize>;
  WorkingPixels WorkingAttributes(const Pixels& pixels,
                                  const std::array<int, kAttributeCount>& rank,
                                  std::size_t index) const;
  // The source pixels the cell covers: its working pixels' spans, or their
  // grown spans.
  SourceArea Under(std::size_t index) const;
  SourceArea GrownUnder(std::size_t index) const;

  // The screen was cleared: every cell shows `cleared` and is marked.
  void Clear(const TerminalCell& cleared);
  // Marks the cells whose grown spans hold a pixel that differs from
  // `lastPixels`, and appends each that was not marked as changed pixels
  // before to `changed`.
  void MarkChangedPixels(const Display& display, const Pixels& lastPixels,
                         std::vector<std::size_t>& changed);
  // Marks cell `index` for its colours alone, unless it is marked already.
  void MarkRecoloured(std::size_t index);
  // Marks cell `index` to be sent again as it is, for a terminal that
  // recolours only what it is sent.
  void MarkResent(std::size_t index);
  bool Marked(std::size_t index) const { return marks_[index] != kUnmarked; }
  // What cell `index` is to look like.
  void Want(std::size_t index, const TerminalCell& cell) { wanted_[index] = cell; }

  // Sends each marked cell that is to look different from what the
  // terminal shows, in `colours`, and unmarks every cell.
  void Emit(ColourWriter& colours, std::string& out);
  // What the terminal shows in cell (column, row), and in cell `index`.
  TerminalCell Shown(int column, int row) const;
  const TerminalCell& ShownAt(std::size_t index) const { return shown_[index]; }

  // Where the frame's lines meet in a cell at a corner of the picture: the
  // three quadrants of cell `index` along its two sides on the picture's
  // edge, as working pixels, or nothing for a cell at no corner. A corner
  // cell draws them as well as the lines, so that the lines meet rather
  // than stop short of each other.
  std::optional<std::array<bool, kWorkSize * kWorkSize>> CornerQuadrants(std::size_t index) const;

 private:
  static void MapAxis(int work, int source, int cells, std::vector<Span>& spans,
                      std::vector<int>& firstCell, std::vector<int>& lastCell);

  PictureLayout layout_;
  CellCharacters characters_;
  // The source pixels each working pixel covers, across and down.
  std::vector<Span> spansX_, spansY_;
  // The cell columns [first, last] a source column falls into; rows alike.
  std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
  std::vector<TerminalCell> shown_;
  std::vector<TerminalCell> wanted_;
  // Per cell: nothing to do, its colours changed, or its pixels changed.
  static constexpr char kUnmarked = 0;
  static constexpr char kRecoloured = 1;
  static constexpr char kChangedPixels = 2;
  std::vector<char> marks_;
};

}  // namespace corvantis
