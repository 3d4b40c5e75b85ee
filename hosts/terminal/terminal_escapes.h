#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace corvantis {

// A cell as the terminal shows it: the symbol and its colours as 0xRRGGBB.
struct TerminalCell {
  char32_t symbol = U' ';
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

constexpr char32_t kSpace = U' ';
constexpr char32_t kFullBlock = U'\u2588';

// Black everywhere: the margins around the picture and the cells the
// picture leaves black need nothing more.
constexpr std::string_view kClearScreen = "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";

void AppendNumber(std::string& out, int number);
void AppendCursorTo(std::string& out, int row, int column);
// Along the row, a jump forward is shorter than a move to row and column.
void AppendCursorForward(std::string& out, int columns);
void AppendUtf8(std::string& out, char32_t c);

// Writes the colours of cell after cell, keeping track of what the terminal
// has set so that only what differs is sent.
class ColourWriter {
 public:
  // The screen was just cleared with kClearScreen: black is the background.
  void Cleared();
  // Sets the colours `cell` needs that the terminal does not have set.
  void SetColoursFor(std::string& out, const TerminalCell& cell);

 private:
  // What setting the terminal's colours for a cell costs and does, in the
  // terminal's plain or reverse video: reverse video shows the background
  // colour as the foreground and the other way round, so that a cell with
  // the colours of the one before swapped needs four bytes, not thirty.
  struct ColourChange {
    bool reverse = false;
    bool setForeground = false;
    bool setBackground = false;
    std::uint32_t foreground = 0;  // as set, before any reversing
    std::uint32_t background = 0;
    int bytes = 0;
  };

  ColourChange ChangeFor(const TerminalCell& cell, bool reverse) const;

  bool foregroundSet_ = false;
  bool backgroundSet_ = false;
  bool reversed_ = false;
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;
};

}  // namespace corvantis
