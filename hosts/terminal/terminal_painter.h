// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <string>

#include "hosts/terminal/terminal_console_font.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_mode_painter.h"
#include "platform/display.h"

struct ChafaTermInfo;

namespace corvantis {

// Palette mode gives attribute a the terminal's palette entry
// kFirstPaletteEntry + a: the top of the 256-colour grey ramp, which
// shells and their prompts hardly use, and never the first 16.
constexpr int kFirstPaletteEntry = 240;

// Renders the display into the bytes that bring a terminal from the frame it
// shows to the current one. libchafa makes the picture. In character cells
// only the cells that changed since the last frame are sent (cursor moves,
// the colours and the symbol); in palette mode the cells are drawn once in
// the terminal's palette entries and a pass sends only the entries whose
// colour changed; in pixels a whole image when the pixels changed (kitty:
// the part that changed), and once they stand, for each palette one image
// made once and kept (sixel: its bytes again; kitty: the frame it is in).
// Needs no terminal: the host writes what it gets. The painter of its mode
// (ModePainter) is picked once; this one finds what changed.
class TerminalPainter {
 public:
  using Cell = TerminalCell;

  // Colours at `depth`, in the sequences of `info` (libchafa's terminal
  // info; null: its fallback, which has them all); in cells, symbols of
  // `characters`; palette mode's entries set on the terminal outside tmux
  // where `paletteThroughTmux`.
  TerminalPainter(TerminalGraphics graphics, const TerminalSize& size,
                  ChafaTermInfo* info = nullptr, ColourDepth depth = ColourDepth::kDirect,
                  const CellCharacters& characters = {}, bool paletteThroughTmux = false);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // Appends the next frame to `out`: nothing when nothing changed, the
  // cleared screen and the whole picture on the first frame and after
  // Repaint.
  void Paint(const Display& display, std::string& out);
  // The terminal's screen is no longer known to show the last frame.
  void Repaint() { repaint_ = true; }
  // Whether the last Paint changed colours alone, no pixel: a step of the
  // light over a picture that stands (false where it wrote nothing).
  bool ColoursOnly() const { return coloursOnly_; }

  const PictureLayout& Layout() const { return layout_; }
  // What the terminal shows in the picture's cell (column, row) after the
  // frames so far; character cells only.
  Cell Shown(int column, int row) const;
  // How many whole images the frames so far made; pixels only.
  long ImagesMade() const;

 private:
  // Whether the display's pixels differ from the last frame's where it
  // stamped rows since then.
  bool PixelsChanged(const Display& display) const;

  PictureLayout layout_;
  bool repaint_ = true;
  bool coloursOnly_ = false;
  // The display the last frame showed, and its change number then.
  const Display* seenDisplay_ = nullptr;
  Display::ChangeNumber seenChange_ = 0;
  Pixels lastPixels_{};
  Palette lastPalette_{};
  // Null where the picture has no room.
  std::unique_ptr<ModePainter> mode_;
};

}  // namespace corvantis
