// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chafa.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosts/terminal/terminal_cell_grid.h"
#include "hosts/terminal/terminal_cell_strips.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_mode_painter.h"
#include "platform/display.h"
#include "platform/palette_colours.h"

namespace corvantis {

// The picture in character cells of colours of their own, libchafa
// choosing each cell's symbol and two colours for the colours of the
// moment. A cell is worked out again only when a pixel under it or the
// colour of one of its attributes changed, and sent only when it then
// looks different from what the terminal shows: a palette step touches a
// few hundred cells, not the whole screen.
class ColourCellPainter final : public ModePainter {
 public:
  // Colours as `depth` has them, written with `info`'s sequences; symbols
  // of `characters`.
  ColourCellPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth,
                    const CellCharacters& characters = {});

  void Paint(const Display& display, const FrameChange& change, std::string& out) override;
  TerminalCell Shown(int column, int row) const override { return grid_.Shown(column, row); }

 private:
  using Colours = std::array<PaletteValue, kAttributeCount>;
  // What a cell of the picture looks like is fixed by the colours of the
  // attributes under it: one of the looks it had before.
  struct Look {
    Colours colours{};
    TerminalCell cell;
  };

  // Change tracking.
  void ForgetCell(const Display& display, std::size_t index);
  void MarkChangedColours(const Palette& palette, const Palette& lastPalette);
  Colours CellColours(std::size_t index, const Palette& palette) const;
  bool OneColour(std::size_t index, const Palette& palette, PaletteValue& colour) const;
  void Remember(std::size_t index, const Colours& colours, const TerminalCell& cell);

  // Cell painting.
  // The terminal's colour for 0xRRGGBB at this colour depth.
  std::uint32_t ColourNumber(std::uint32_t rgb);
  void Resolve(const Display& display);
  void WorkingBlock(const Display& display, const std::array<int, kAttributeCount>& brightness,
                    const Rgb888Palette& rgb, std::size_t index, std::uint8_t* block,
                    std::size_t stride) const;
  // A cell of the frame: which working pixels are the frame's, and the
  // colour of the rest, as 0xRRGGBB.
  struct FrameCell {
    std::array<bool, kWorkSize * kWorkSize> lit{};
    std::uint32_t rest = 0;
  };
  bool Framed(const Pixels& pixels, std::size_t index) const;
  FrameCell FrameCellOf(const Display& display, const std::array<int, kAttributeCount>& brightness,
                        const Rgb888Palette& rgb, std::size_t index) const;
  void RenderCells(const Display& display, const std::vector<std::size_t>& cells);
  TerminalCell CellAt(ChafaCanvas* canvas, int x, int y) const;

  CellGrid grid_;
  CellStrips strips_;
  // The frame's cells: libchafa picks only the symbol, the colours are the
  // frame's and the rest's.
  CellStrips frameStrips_;
  ColourWriter colours_;
  std::vector<std::uint16_t> attributesInCell_;
  std::vector<std::vector<Look>> looks_;
  std::vector<std::size_t> nextLook_;
  // The cells whose pixels changed in this frame.
  std::vector<std::size_t> changed_;
  // The cells being made, of the frame and not.
  std::vector<std::size_t> plain_;
  std::vector<std::size_t> framed_;
  std::vector<FrameCell> frameCells_;
  std::unordered_map<std::uint32_t, std::uint32_t> colourNumbers_;
};

}  // namespace corvantis
