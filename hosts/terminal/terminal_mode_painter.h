// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "hosts/terminal/terminal_escapes.h"
#include "platform/display.h"

namespace corvantis {

// What changed since the frame the terminal shows. After a cleared screen
// (`full`) everything; else the pixels where `lastPixels` is not null (the
// pixels that frame showed), and any colour that differs from
// `lastPalette`. A frame is only asked for when something changed.
struct FrameChange {
  bool full;
  const Pixels* lastPixels;
  const Palette& lastPalette;
};

// One way of showing the picture on a terminal (colour cells, palette
// cells, sixel, kitty): brings the terminal from the frame it shows to the
// display as it is now. TerminalPainter picks one for its mode and keeps
// track of what changed.
class ModePainter {
 public:
  ModePainter() = default;
  virtual ~ModePainter() = default;
  ModePainter(const ModePainter&) = delete;
  ModePainter& operator=(const ModePainter&) = delete;

  // Appends to `out` the bytes that bring the terminal up to `display`.
  virtual void Paint(const Display& display, const FrameChange& change, std::string& out) = 0;
  // What the terminal shows in the picture's cell (column, row); in
  // pixels, no cell.
  virtual TerminalCell Shown(int /*column*/, int /*row*/) const { return TerminalCell{}; }
  // How many whole images were made so far; in cells, none.
  virtual long ImagesMade() const { return 0; }
};

}  // namespace corvantis
