// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ChafaTermInfo;

namespace corvantis {

// How many colours a terminal shows: 24-bit, 256 or 16.
enum class ColourDepth { k16, k256, kDirect };

// A cell as the terminal shows it: the symbol and its colours, as 0xRRGGBB
// in 24-bit colour, else as the terminal's colour numbers.
struct TerminalCell {
  char32_t symbol = U' ';
  std::uint32_t foreground = 0;
  std::uint32_t background = 0;
  friend bool operator==(const TerminalCell&, const TerminalCell&) = default;
};

// Deletes every kitty image. Kitty keeps its images apart from the text:
// clearing the screen leaves them.
inline constexpr std::string_view kDeleteKittyImages = "\x1b_Ga=d,d=A\x1b\\";

constexpr char32_t kSpace = U' ';
constexpr char32_t kFullBlock = U'\u2588';

void AppendNumber(std::string& out, int number);
void AppendCursorTo(std::string& out, int row, int column);
// Along the row, a jump forward is shorter than a move to row and column.
void AppendCursorForward(std::string& out, int columns);

// Palette entries, one to a sequence: some terminals take only the first
// entry of an OSC 4 or OSC 104 that names several, or answer no query that
// asks for several.
//
// Sets `entry` to a colour in X11's form ("rgb:6262/6262/6262"), as the
// terminal reported it.
void AppendPaletteEntry(std::string& out, int entry, std::string_view colour);
// Sets `entry` to 0xRRGGBB.
void AppendPaletteRgb(std::string& out, int entry, std::uint32_t rgb);
// Asks for the colour of `entry`.
void AppendPaletteQuery(std::string& out, int entry);
// Sets `entry` back to the terminal's own colour.
void AppendPaletteReset(std::string& out, int entry);

// NUL, the padding character, which terminals take and ignore. xterm shows
// an entry changed by OSC 4 only once it has parsed a byte after the
// sequence: a NUL is the least that makes a change show at once.
inline constexpr char kPadding = '\0';

// Writes the colours of cell after cell in the terminal's own sequences
// (libchafa's terminal info), keeping track of what the terminal has set so
// that only what differs is sent.
class ColourWriter {
 public:
  ColourWriter(ChafaTermInfo* info, ColourDepth depth);
  ~ColourWriter();
  ColourWriter(const ColourWriter&) = delete;
  ColourWriter& operator=(const ColourWriter&) = delete;

  ColourDepth Depth() const { return depth_; }
  // Clears the screen to `black`, which the margins around the picture and
  // the cells the picture leaves black then need no more.
  void AppendClear(std::string& out, std::uint32_t black);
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
  int ColourBytes() const;
  void Emit(std::string& out, const char* end);
  void AppendForeground(std::string& out, std::uint32_t colour);
  void AppendBackground(std::string& out, std::uint32_t colour);
  void AppendBoth(std::string& out, std::uint32_t foreground, std::uint32_t background);

  ChafaTermInfo* info_;
  ColourDepth depth_;
  // Where the terminal's sequences have none for reverse video, it is not
  // used.
  bool reverseVideo_;
  // Room for the longest sequence libchafa emits, twice over.
  std::array<char, 192> buffer_{};

  bool foregroundSet_ = false;
  bool backgroundSet_ = false;
  bool reversed_ = false;
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;
};

}  // namespace corvantis
