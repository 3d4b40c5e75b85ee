// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_layout.h"

#include <algorithm>
#include <climits>

#include "hosts/terminal/terminal_tmux.h"
#include "platform/display.h"

namespace corvantis {

// Picks a way of showing the picture from what the terminal can do, then works out the rectangle
// the picture takes there. ChooseGraphics lets a pixel mode through only when PixelSizeBelievable
// accepts the reported size. FitPictureInTerminal is told the mode; for cells it uses the pixel
// size only for a cell's proportions, and for pixels it clamps the cell size itself. SixelBandRows
// tells the fit how many rows a sixel image really takes. None of them keeps any state.
bool PixelSizeBelievable(const TerminalSize& size) {
  if (size.columns <= 0 || size.rows <= 0) return false;
  if (size.pixelWidth > kLargestWindowPixels || size.pixelHeight > kLargestWindowPixels) {
    return false;
  }
  const int cellWidth = size.pixelWidth / size.columns;
  const int cellHeight = size.pixelHeight / size.rows;
  return cellWidth >= 1 && cellHeight >= 1 && cellWidth <= kLargestCellPixels &&
         cellHeight <= kLargestCellPixels;
}

TerminalGraphics ChooseGraphics(const TerminalAbilities& abilities, const TerminalSize& size) {
  // A pixel image leaves the last row free, so a terminal of one row has no place for it.
  const bool pixelsKnown = size.rows > 1 && PixelSizeBelievable(size);
  if (pixelsKnown && !abilities.multiplexed) {
    // Sixel first: a terminal may answer the kitty query without having the
    // animation frames the kitty images are switched by.
    if (abilities.sixel) return TerminalGraphics::kSixel;
    if (abilities.kitty) return TerminalGraphics::kKitty;
  }
  // Also reached when the terminal has pixel graphics but is multiplexed or its pixel size was not
  // believed.
  if (abilities.consolePalette) return TerminalGraphics::kConsolePalette;
  if (abilities.settablePalette) return TerminalGraphics::kPalette;
  if (abilities.paletteThroughTmux &&
      PaneAloneOnScreen(size.columns, size.rows, abilities.outsideColumns, abilities.outsideRows)) {
    return TerminalGraphics::kPalette;
  }
  return TerminalGraphics::kCells;
}

int SixelBandRows(long height, int cellHeight) {
  constexpr long kBand = 6;
  // Up to a multiple of six, then to whole cells: 460 pixels in cells of 20 become 462, so 24 rows
  // instead of 23.
  const long bands = (height + kBand - 1) / kBand * kBand;
  return static_cast<int>(std::min<long>((bands + cellHeight - 1) / cellHeight, INT_MAX));
}

PictureLayout FitPictureInTerminal(TerminalGraphics graphics, const TerminalSize& size) {
  PictureLayout layout;
  if (size.columns <= 0 || size.rows <= 0) return layout;
  layout.screenColumns = size.columns;
  layout.screenRows = size.rows;
  if (InCells(graphics)) {
    // Width over height of one cell, as a fraction.
    long cellWide = 1;
    long cellTall = 2;
    if (PixelSizeBelievable(size)) {
      cellWide = size.pixelWidth / size.columns;
      cellTall = size.pixelHeight / size.rows;
    }
    const long boxColumns = std::min(size.columns, kLargestPictureColumns);
    const long boxRows = std::min(size.rows, kLargestPictureRows);
    // columns * cellWide : rows * cellTall = 4 : 3, rounded to whole cells.
    long columns = (boxRows * cellTall * 4 * 2 + 3 * cellWide) / (3 * cellWide * 2);
    // Adding half the divisor rounds to nearest: 24 rows of 1:2 cells give 387 / 6 = 64 columns.
    long rows = boxRows;
    if (columns > boxColumns) {
      columns = boxColumns;
      // The width is the limit here: 40 columns of 1:2 cells give 248 / 16 = 15 rows.
      rows = (boxColumns * cellWide * 3 * 2 + 4 * cellTall) / (4 * cellTall * 2);
    }
    layout.columns = static_cast<int>(std::clamp(columns, 1L, boxColumns));
    layout.rows = static_cast<int>(std::clamp(rows, 1L, boxRows));
  } else {
    // An untold pixel size of 0 becomes a cell of 1 pixel, which keeps the divisions below from
    // dividing by zero.
    layout.cellWidth = std::clamp(size.pixelWidth / size.columns, 1, kLargestCellPixels);
    layout.cellHeight = std::clamp(size.pixelHeight / size.rows, 1, kLargestCellPixels);
    const long availableWidth = static_cast<long>(size.columns) * layout.cellWidth;
    const int availableRows = std::max(1, size.rows - 1);
    int imageRows = availableRows;
    // A sixel image whose last band reaches into the last row takes it.
    if (graphics == TerminalGraphics::kSixel && imageRows > 1 &&
        SixelBandRows(static_cast<long>(imageRows) * layout.cellHeight, layout.cellHeight) >
            availableRows) {
      // With 24 rows of 20 pixels, 23 rows would fill 24 by bands, so 22 are used; at 18 pixels,
      // 414 is whole bands and 23 stay.
      --imageRows;
    }
    const long availableHeight = static_cast<long>(imageRows) * layout.cellHeight;
    long width = kScreenWidth;
    long height = kScreenHeight;
    if (width > availableWidth || height > availableHeight) {
      const PictureSize shrunk =
          LargestPictureShape(static_cast<int>(availableWidth), static_cast<int>(availableHeight));
      width = shrunk.width;
      height = shrunk.height;
    }
    layout.pictureWidth = static_cast<int>(std::max(1L, width));
    layout.pictureHeight = static_cast<int>(std::max(1L, height));
    // Rounded up, since a partly covered cell is taken too: 640 pixels in cells of 9 take 72
    // columns.
    layout.columns = (layout.pictureWidth + layout.cellWidth - 1) / layout.cellWidth;
    layout.rows = (layout.pictureHeight + layout.cellHeight - 1) / layout.cellHeight;
  }
  layout.left = (size.columns - layout.columns) / 2;
  layout.top = (size.rows - layout.rows) / 2;
  if (!InCells(graphics)) {
    const int taken =
        graphics == TerminalGraphics::kSixel
            ? SixelBandRows(static_cast<long>(layout.rows) * layout.cellHeight, layout.cellHeight)
            : layout.rows;
    // Centred in the rows above the last one: 24 rows taken of 40 give (40 - 1 - 24) / 2 = 7.
    layout.top = std::max(0, size.rows - 1 - taken) / 2;
  }
  return layout;
}

}  // namespace corvantis
