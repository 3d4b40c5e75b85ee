// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chafa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_cell_grid.h"
#include "hosts/terminal/terminal_cell_strips.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_mode_painter.h"
#include "platform/display.h"
#include "scene/picture_roles.h"

namespace corvantis {

// The palette entries palette mode draws in.
struct PaletteEntries {
  // Attribute a in entry first + a.
  int first = 0;
  // The Linux console's 16 colours (first 0), set with its own sequence:
  // its cells take a background only in black (it has 8 background colours
  // to the 16 attributes), and a cell is written again when an entry it
  // shows changed, since a console in a framebuffer does not recolour what
  // it has drawn.
  bool console = false;
  // Those of the terminal outside tmux, set through tmux's passthrough.
  bool throughTmux = false;
};

// The picture in character cells whose two colours are the terminal's
// palette entries: the cells are made once from the pixels, whatever the
// colours, libchafa choosing only each cell's symbol; a palette step sends
// only the entries whose colour changed, and the terminal recolours the
// cells itself (the console: with the cells of those entries sent again).
// Inside tmux the entries may be set on the terminal outside instead,
// through tmux's passthrough, which the cells of the pane show as they are.
class PaletteCellPainter final : public ModePainter {
 public:
  // Entries set and cells written in `info`'s sequences, their symbols of
  // `characters`.
  PaletteCellPainter(const PictureLayout& layout, ChafaTermInfo* info, PaletteEntries entries,
                     const CellCharacters& characters = {});

  void Paint(const Display& display, const FrameChange& change, std::string& out) override;
  TerminalCell Shown(int column, int row) const override { return grid_.Shown(column, row); }

 private:
  // The two attributes a cell shows, and which of its attributes go with
  // the foreground (the symbol's pixels); the rest take the background's
  // colour.
  struct EntryPair {
    int foreground = kBackgroundAttribute;
    int background = kBackgroundAttribute;
    std::uint16_t foregroundAttributes = 0;
  };
  // From how much of the cell each attribute has; where `blackOnly`, with
  // black as the background of every cell that has black or more than one
  // attribute.
  static EntryPair PickPair(const std::array<int, kAttributeCount>& count, bool blackOnly);
  // Where the frame is in the cell.
  static EntryPair FramePair(const std::array<int, kAttributeCount>& count, bool blackOnly);

  using Block = CellGrid::WorkingPixels;

  // Sets the entries that changed; marks the cells to send again for them.
  void SetEntries(const Palette& palette, const FrameChange& change, std::string& out);
  void Resolve(const Display& display);
  // The cells each entry shows in, after the cells changed.
  void IndexEntries();
  std::array<int, kAttributeCount> Weights(const Pixels& pixels, std::size_t index,
                                           const Block& attributes) const;
  Block Lit(const Pixels& pixels, std::size_t index, const Block& attributes,
            const EntryPair& pair) const;
  std::uint32_t Entry(int attribute) const {
    return static_cast<std::uint32_t>(firstEntry_ + attribute);
  }

  int firstEntry_;
  bool console_;
  bool throughTmux_;
  std::string entries_;  // a pass's entries, for the passthrough
  bool resendEntries_ = false;
  CellGrid grid_;
  CellStrips strips_;
  ColourWriter colours_;
  std::vector<std::size_t> changed_;
  // The cells of symbols being made: where, in which entries, and which
  // working pixels are the symbol's.
  std::vector<std::size_t> cells_;
  std::vector<EntryPair> pairs_;
  std::vector<Block> lit_;
  // The console's cells by the attributes they show.
  std::array<std::vector<std::size_t>, kAttributeCount> cellsOf_;
};

}  // namespace corvantis
