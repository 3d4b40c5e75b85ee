#include "hosts/terminal/terminal_painter.h"

#include <chafa.h>

#include <cstring>

#include "hosts/terminal/terminal_cells.h"
#include "hosts/terminal/terminal_pixels.h"

namespace corvantis {

TerminalPainter::TerminalPainter(TerminalGraphics graphics, const TerminalSize& size,
                                 ChafaTermInfo* info, ColourDepth depth)
    : graphics_(graphics), layout_(FitPictureInTerminal(graphics, size)) {
  if (layout_.columns <= 0 || layout_.rows <= 0) return;
  ChafaTermInfo* fallback = nullptr;
  if (info == nullptr) {
    fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    info = fallback;
  }
  switch (graphics_) {
    case TerminalGraphics::kCells:
      cells_ = std::make_unique<CellPainter>(layout_, info, depth);
      break;
    case TerminalGraphics::kPalette:
      cells_ = std::make_unique<CellPainter>(layout_, info, depth, kFirstPaletteEntry);
      break;
    case TerminalGraphics::kSixel:
    case TerminalGraphics::kKitty:
      pixels_ = std::make_unique<PixelPainter>(graphics_, layout_, info, depth);
      break;
  }
  if (fallback != nullptr) chafa_term_info_unref(fallback);
}

TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::Paint(const Display& display, std::string& out) {
  if (layout_.columns <= 0 || layout_.rows <= 0) return;
  const Display::ChangeNumber latest = display.LatestChange();
  // Another display, or one made afresh where the last was: all anew.
  const bool full = repaint_ || seenDisplay_ != &display || latest < seenChange_;
  if (!full && latest == seenChange_) return;
  const Palette& palette = display.CurrentPalette();
  // Once the picture stands only the palette changes: the pixels are
  // compared only where the display stamped rows since the last frame, and
  // copied only when they changed.
  bool pixelsChanged = full;
  if (!full) {
    display.ForEachChangedRowRun(seenChange_, [&](int first, int end) {
      const std::size_t from = static_cast<std::size_t>(first) * kScreenWidth;
      pixelsChanged = pixelsChanged ||
                      std::memcmp(display.PixelBuffer().data() + from, lastPixels_.data() + from,
                                  static_cast<std::size_t>(end - first) * kScreenWidth) != 0;
    });
  }
  seenChange_ = latest;
  if (!pixelsChanged && palette == lastPalette_) return;
  if (graphics_ == TerminalGraphics::kPalette) {
    // The colours first: the cells drawn next show in them at once.
    bool set = false;
    for (std::size_t a = 0; a < palette.size(); ++a) {
      if (!full && palette[a] == lastPalette_[a]) continue;
      AppendPaletteRgb(out, kFirstPaletteEntry + static_cast<int>(a), ToRgb888(palette[a]));
      set = true;
    }
    // A pass of the light is nothing but these entries: shown at once, not
    // with the next pass.
    if (set) out.push_back(kPadding);
  }
  if (cells_ != nullptr)
    cells_->Paint(display, pixelsChanged ? &lastPixels_ : nullptr, lastPalette_, full, out);
  else
    pixels_->Paint(display, pixelsChanged ? &lastPixels_ : nullptr, full, out);
  if (pixelsChanged) lastPixels_ = display.PixelBuffer();
  lastPalette_ = palette;
  seenDisplay_ = &display;
  repaint_ = false;
}

long TerminalPainter::ImagesMade() const { return pixels_ != nullptr ? pixels_->ImagesMade() : 0; }

TerminalPainter::Cell TerminalPainter::Shown(int column, int row) const {
  if (cells_ == nullptr) return Cell{};
  return cells_->Shown(column, row);
}

}  // namespace corvantis
