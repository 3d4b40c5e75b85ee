#pragma once

namespace corvantis {

// How a terminal can show the picture.
enum class TerminalGraphics {
  kCells,  // coloured character cells, 24-bit colour
  kSixel,  // pixels, as sixel images
  kKitty,  // pixels, with the kitty graphics protocol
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
// pixel graphics the cell and picture sizes in pixels.
struct PictureLayout {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  int cellWidth = 0;
  int cellHeight = 0;
  int pictureWidth = 0;
  int pictureHeight = 0;
};

// Pixel graphics need the cell size in pixels; without it the picture goes
// into character cells. A terminal multiplexer passes no pixel graphics on.
TerminalGraphics ChooseGraphics(bool sixel, bool kitty, bool multiplexed, const TerminalSize& size);

// The picture's place: in cells, the largest 4:3 area that fits (a cell is
// taken as twice as tall as wide where the terminal gives no pixel size);
// in pixels, the picture at its full 640x480 where it fits, else scaled down,
// never touching the last row (an image there would scroll the screen).
// Centred both ways.
PictureLayout FitPictureInTerminal(TerminalGraphics graphics, const TerminalSize& size);

}  // namespace corvantis
