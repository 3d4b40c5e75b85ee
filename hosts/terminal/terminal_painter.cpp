// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_painter.h"

#include <chafa.h>

#include <cstring>

#include "hosts/terminal/terminal_colour_cells.h"
#include "hosts/terminal/terminal_kitty_painter.h"
#include "hosts/terminal/terminal_palette_cells.h"
#include "hosts/terminal/terminal_sixel.h"

namespace corvantis {

namespace {

// Brings a terminal up to date with a display by finding what changed since the last frame and
// handing that to a mode painter, which writes the bytes. The constructor fits the layout and
// makes the one painter for the mode, or none where the picture has no room. Paint goes from the
// cheapest test to the dearest: the change number, then the pixels of stamped rows, then the
// palette. The pixels and palette it compares with are those of the last frame painted.
std::unique_ptr<ModePainter> MakeModePainter(TerminalGraphics graphics, const PictureLayout& layout,
                                             ChafaTermInfo* info, ColourDepth depth,
                                             const CellCharacters& characters,
                                             bool paletteThroughTmux) {
  switch (graphics) {
    case TerminalGraphics::kCells:
      return std::make_unique<ColourCellPainter>(layout, info, depth, characters);
    case TerminalGraphics::kPalette:
      return std::make_unique<PaletteCellPainter>(
          layout, info, PaletteEntries{kFirstPaletteEntry, false, paletteThroughTmux}, characters);
    case TerminalGraphics::kConsolePalette:
      return std::make_unique<PaletteCellPainter>(layout, info, PaletteEntries{0, true},
                                                  characters);
    case TerminalGraphics::kSixel:
      return std::make_unique<SixelPainter>(layout, info, depth);
    case TerminalGraphics::kKitty:
      // Kitty shares the return after the switch, which gives the function a result on every path.
      break;
  }
  return std::make_unique<KittyPainter>(layout, info, depth);
}

}  // namespace

TerminalPainter::TerminalPainter(TerminalGraphics graphics, const TerminalSize& size,
                                 ChafaTermInfo* info, ColourDepth depth,
                                 const CellCharacters& characters, bool paletteThroughTmux)
    : layout_(FitPictureInTerminal(graphics, size)) {
  // mode_ stays null, which Paint, Shown and ImagesMade each check for.
  if (layout_.columns <= 0 || layout_.rows <= 0) return;
  ChafaTermInfo* fallback = nullptr;
  if (info == nullptr) {
    fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    info = fallback;
  }
  mode_ = MakeModePainter(graphics, layout_, info, depth, characters, paletteThroughTmux);
  // Only the reference taken above is given back, once the painter is made; the caller's `info`
  // stays the caller's.
  if (fallback != nullptr) chafa_term_info_unref(fallback);
}

TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::Paint(const Display& display, std::string& out) {
  coloursOnly_ = false;
  if (mode_ == nullptr) return;
  const Display::ChangeNumber latest = display.LatestChange();
  // Another display, or one made afresh where the last was: all anew.
  const bool full = repaint_ || seenDisplay_ != &display || latest < seenChange_;
  if (!full && latest == seenChange_) return;
  // Must come before seenChange_ moves on, since PixelsChanged looks for rows stamped after it.
  const bool pixelsChanged = full || PixelsChanged(display);
  seenChange_ = latest;
  const Palette& palette = display.CurrentPalette();
  // Rows may be stamped and still hold the same pixels; with the palette equal too, there is
  // nothing to send.
  if (!pixelsChanged && palette == lastPalette_) return;
  // The painter sees lastPixels_ and lastPalette_ themselves, not copies, so they are overwritten
  // only after it returns.
  mode_->Paint(display, FrameChange{full, pixelsChanged ? &lastPixels_ : nullptr, lastPalette_},
               out);
  coloursOnly_ = !pixelsChanged;
  if (pixelsChanged) lastPixels_ = display.PixelBuffer();
  lastPalette_ = palette;
  seenDisplay_ = &display;
  repaint_ = false;
}

// Once the picture stands only the palette changes: the pixels are
// compared only where the display stamped rows since the last frame, and
// copied only when they changed.
bool TerminalPainter::PixelsChanged(const Display& display) const {
  bool changed = false;
  display.ForEachChangedRowRun(seenChange_, [&](int first, int end) {
    const std::size_t from = static_cast<std::size_t>(first) * kScreenWidth;
    // `end` is exclusive: rows 10 to 12 at 640 pixels compare 1280 bytes from offset 6400. Once a
    // difference is found, later runs skip the comparison.
    changed = changed || std::memcmp(display.PixelBuffer().data() + from, lastPixels_.data() + from,
                                     static_cast<std::size_t>(end - first) * kScreenWidth) != 0;
  });
  return changed;
}

long TerminalPainter::ImagesMade() const { return mode_ != nullptr ? mode_->ImagesMade() : 0; }

TerminalPainter::Cell TerminalPainter::Shown(int column, int row) const {
  if (mode_ == nullptr) return Cell{};
  return mode_->Shown(column, row);
}

}  // namespace corvantis
