#include "hosts/terminal/terminal_painter.h"

#include <cstring>

#include "hosts/terminal/terminal_cells.h"
#include "hosts/terminal/terminal_pixels.h"

namespace corvantis {

TerminalPainter::TerminalPainter(TerminalGraphics graphics, const TerminalSize& size)
    : graphics_(graphics), layout_(FitPictureInTerminal(graphics, size)) {
  if (layout_.columns <= 0 || layout_.rows <= 0) return;
  if (graphics_ == TerminalGraphics::kCells)
    cells_ = std::make_unique<CellPainter>(layout_);
  else
    pixels_ = std::make_unique<PixelPainter>(graphics_, layout_);
}

TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::Paint(const Display& display, std::string& out) {
  if (layout_.columns <= 0 || layout_.rows <= 0) return;
  const bool full = repaint_ || !seenDisplay_;
  if (!full && display.CurrentPalette() == lastPalette_ &&
      std::memcmp(display.PixelBuffer().data(), lastPixels_.data(), lastPixels_.size()) == 0) {
    return;
  }
  if (full) out += kClearScreen;
  if (cells_ != nullptr)
    cells_->Paint(display, lastPixels_, lastPalette_, full, out);
  else
    pixels_->Paint(display, out);
  lastPixels_ = display.PixelBuffer();
  lastPalette_ = display.CurrentPalette();
  seenDisplay_ = true;
  repaint_ = false;
}

TerminalPainter::Cell TerminalPainter::Shown(int column, int row) const {
  if (cells_ == nullptr) return Cell{};
  return cells_->Shown(column, row);
}

}  // namespace corvantis
