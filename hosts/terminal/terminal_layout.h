// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

// How a terminal can show the picture.
enum class TerminalGraphics {
  kCells,    // character cells in colours of their own
  kPalette,  // character cells in the terminal's palette entries, cycled there
  kSixel,    // pixels, as sixel images
  kKitty,    // pixels, with the kitty graphics protocol
  // Character cells in the Linux console's 16 colours, cycled there.
  kConsolePalette,
};

constexpr bool InCells(TerminalGraphics graphics) {
  return graphics == TerminalGraphics::kCells || graphics == TerminalGraphics::kPalette ||
         graphics == TerminalGraphics::kConsolePalette;
}

// What the terminal has shown it can do.
struct TerminalAbilities {
  bool sixel = false;
  bool kitty = false;
  // Palette entries set with OSC 4 repaint what shows them at once.
  bool settablePalette = false;
  // A multiplexer between the show and the real terminal passes no pixel
  // graphics on, whatever the terminal outside can do.
  bool multiplexed = false;
  // The Linux console, whose 16 colours are set with its own sequence.
  bool consolePalette = false;
  // That multiplexer is tmux, which costs the terminal outside more than
  // the show's own bytes for each palette step: it repaints its pane after
  // a palette entry set within it, sends the cells that changed its own
  // way, and after a passthrough sets every mode of that terminal again.
  bool tmux = false;
  // The terminal outside tmux told its palette entries through tmux's
  // passthrough: they can be set that way where the show's pane is all that
  // shows of tmux (PaneAloneOnScreen), the terminal outside's text area
  // being `outsideColumns` x `outsideRows` (0 where it did not tell).
  bool paletteThroughTmux = false;
  int outsideColumns = 0;
  int outsideRows = 0;
};

// The terminal's text area: cells, and pixels where the terminal tells them
// (0 when it does not).
struct TerminalSize {
  int columns = 0;
  int rows = 0;
  int pixelWidth = 0;
  int pixelHeight = 0;
};

// Where the picture goes on the terminal, in cells counted from 0, and for
// pixel graphics the cell and picture sizes in pixels; the terminal's size
// in cells.
struct PictureLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  int screenColumns = 0;
  int screenRows = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
};

// Sizes beyond what any real screen has. A terminal, or whatever is on the
// other end of the line, that tells more is not believed: cells of a few
// hundred pixels are a huge font on a huge screen already, and no display
// is more than 16384 pixels a side. Where the terminal is larger in cells,
// the picture in character cells takes at most the largest box: with 2x4
// dots to a cell's symbol, 320 columns and 240 rows show each of its
// 640x480 pixels, and the work and memory of the cells grow with their
// number.
constexpr int kLargestCellPixels = 512;
constexpr int kLargestWindowPixels = 16384;
constexpr int kLargestPictureColumns = 320;
constexpr int kLargestPictureRows = 240;

// Whether `size` tells pixels a real screen has: cells of 1 to
// kLargestCellPixels pixels a side in a text area of at most
// kLargestWindowPixels.
bool PixelSizeBelievable(const TerminalSize& size);

// Pixels where the terminal has them and tells a believable size in pixels;
// else cells, in the console's or the terminal's palette where it can be
// set (through tmux, only while the pane is alone on screen: other panes
// would change colour with it).
TerminalGraphics ChooseGraphics(const TerminalAbilities& abilities, const TerminalSize& size);

// The cell rows a sixel image of `height` pixels takes in a terminal that
// sizes it by its whole bands of six pixel rows, as konsole does, whatever
// height its raster attributes declare: one more than its cells where the
// last band reaches into the next row.
int SixelBandRows(long height, int cellHeight);

// The picture's place: in cells, the largest 4:3 area that fits, in the
// largest box at most (a cell is taken as twice as tall as wide where the
// terminal gives no believable pixel size); in pixels, the picture at its
// full 640x480 where it fits, else scaled down, never touching the last row
// (an image there would scroll the screen: a sixel image's rows counted by
// SixelBandRows), in cells of at most kLargestCellPixels. Centred both
// ways.
PictureLayout FitPictureInTerminal(TerminalGraphics graphics, const TerminalSize& size);

}  // namespace corvantis
