#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace corvantis {

class Display;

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
PictureLayout FitPicture(TerminalGraphics graphics, const TerminalSize& size);

// Renders the display into the bytes that bring a terminal from the frame it
// shows to the current one. libchafa makes the picture; in character cells
// only the cells that changed since the last frame are sent (cursor moves,
// 24-bit colours and the symbol), in pixels the whole image when anything
// changed. Needs no terminal: the host writes what it gets.
class TerminalPainter {
 public:
  // A cell as the terminal shows it: the symbol and its colours as 0xRRGGBB.
  struct Cell {
    char32_t symbol = U' ';
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    friend bool operator==(const Cell&, const Cell&) = default;
  };

  TerminalPainter(TerminalGraphics graphics, const TerminalSize& size);
  ~TerminalPainter();
  TerminalPainter(const TerminalPainter&) = delete;
  TerminalPainter& operator=(const TerminalPainter&) = delete;

  // Appends the next frame to `out`: nothing when nothing changed, the
  // cleared screen and the whole picture on the first frame and after
  // Repaint.
  void Paint(const Display& display, std::string& out);
  // The terminal's screen is no longer known to show the last frame.
  void Repaint();

  TerminalGraphics Graphics() const;
  const PictureLayout& Layout() const;
  // What the terminal shows in the picture's cell (column, row) after the
  // frames so far; character cells only.
  Cell Shown(int column, int row) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace corvantis
