#include "hosts/terminal/terminal_layout.h"

#include <algorithm>

#include "platform/display.h"

namespace corvantis {

TerminalGraphics ChooseGraphics(const TerminalAbilities& abilities, const TerminalSize& size) {
  const bool pixelsKnown = size.columns > 0 && size.rows > 1 && size.pixelWidth >= size.columns &&
                           size.pixelHeight >= size.rows;
  if (pixelsKnown && !abilities.multiplexed) {
    // Sixel images of this picture are far smaller than kitty's raw pixels.
    if (abilities.sixel) return TerminalGraphics::kSixel;
    if (abilities.kitty) return TerminalGraphics::kKitty;
  }
  if (abilities.settablePalette) return TerminalGraphics::kPalette;
  return TerminalGraphics::kCells;
}

PictureLayout FitPictureInTerminal(TerminalGraphics graphics, const TerminalSize& size) {
  PictureLayout layout;
  if (size.columns <= 0 || size.rows <= 0) return layout;
  if (InCells(graphics)) {
    // Width over height of one cell, as a fraction.
    long cellWide = 1;
    long cellTall = 2;
    if (size.pixelWidth >= size.columns && size.pixelHeight >= size.rows) {
      cellWide = size.pixelWidth / size.columns;
      cellTall = size.pixelHeight / size.rows;
    }
    // columns * cellWide : rows * cellTall = 4 : 3, rounded to whole cells.
    long columns = (size.rows * cellTall * 4 * 2 + 3 * cellWide) / (3 * cellWide * 2);
    long rows = size.rows;
    if (columns > size.columns) {
      columns = size.columns;
      rows = (size.columns * cellWide * 3 * 2 + 4 * cellTall) / (4 * cellTall * 2);
    }
    layout.columns = static_cast<int>(std::clamp(columns, 1L, static_cast<long>(size.columns)));
    layout.rows = static_cast<int>(std::clamp(rows, 1L, static_cast<long>(size.rows)));
  } else {
    layout.cellWidth = std::max(1, size.pixelWidth / size.columns);
    layout.cellHeight = std::max(1, size.pixelHeight / size.rows);
    const long availableWidth = static_cast<long>(size.columns) * layout.cellWidth;
    const long availableHeight = static_cast<long>(std::max(1, size.rows - 1)) * layout.cellHeight;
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
    layout.columns = (layout.pictureWidth + layout.cellWidth - 1) / layout.cellWidth;
    layout.rows = (layout.pictureHeight + layout.cellHeight - 1) / layout.cellHeight;
  }
  layout.left = (size.columns - layout.columns) / 2;
  layout.top = (size.rows - layout.rows) / 2;
  if (!InCells(graphics)) layout.top = std::max(0, size.rows - 1 - layout.rows) / 2;
  return layout;
}

}  // namespace corvantis
