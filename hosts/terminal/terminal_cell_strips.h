// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chafa.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "hosts/terminal/terminal_console_font.h"

namespace corvantis {

// libchafa matches every cell against its symbols at 8x8 pixels: a cell's
// working pixels.
constexpr int kWorkSize = CHAFA_SYMBOL_WIDTH_PIXELS;
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kWorkSize);

// libchafa making cells: each cell's 8x8 working pixels in RGB (a working
// block), laid side by side in strips and drawn into one canvas per strip,
// one cell to a block. A cell comes out the same wherever its block lies.
class CellStrips {
 public:
  // Writes block n's pixels at `block`, its rows `stride` bytes apart.
  using Fill = std::function<void(std::size_t n, std::uint8_t* block, std::size_t stride)>;
  // Reads cell n, at (x, y) of `canvas`.
  using Take = std::function<void(std::size_t n, ChafaCanvas* canvas, int x, int y)>;

  // Cells in libchafa's `mode`: their symbols, of `characters`, and their
  // colours as that mode has them.
  explicit CellStrips(ChafaCanvasMode mode, const CellCharacters& characters = {});
  ~CellStrips();
  CellStrips(const CellStrips&) = delete;
  CellStrips& operator=(const CellStrips&) = delete;

  // Lets libchafa make `count` cells: blocks 0 to count - 1, filled by
  // `fill` and read back by `take`.
  void Make(std::size_t count, const Fill& fill, const Take& take);

 private:
  ChafaCanvasConfig* config_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace corvantis
