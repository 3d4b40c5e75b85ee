// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_escapes.h"

#include <chafa.h>

#include <algorithm>
#include <charconv>
#include <limits>

namespace corvantis {

// Appends terminal escape sequences to a caller's string: cursor moves, colour settings and
// palette commands. The free functions keep no state. ColourWriter remembers which colours and
// which reverse-video state it last sent, so SetColoursFor can have ChangeFor weigh a cell both
// plain and reversed and then send only what differs. That memory holds only while the terminal's
// colours are changed through those methods; AppendClear brings both sides back to a known state.
// Numbers below zero are written as 0, so the digit buffer needs no room for a sign.
void AppendNumber(std::string& out, int number) {
  std::array<char, std::numeric_limits<int>::digits10 + 1> digits{};
  char* const first = digits.data();
  out.append(first, std::to_chars(first, first + digits.size(), std::max(number, 0)).ptr);
}

// Takes row and column counted from 0, while the terminal counts from 1: row 0, column 4 becomes
// ESC [ 1;5 H.
void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out.push_back(';');
  AppendNumber(out, column + 1);
  out.push_back('H');
}

// A move by one leaves the number out, since the terminal takes a missing one as 1. Zero or less
// would come out as that same move by one, so `columns` has to be at least 1.
void AppendCursorForward(std::string& out, int columns) {
  out += "\x1b[";
  if (columns > 1) AppendNumber(out, columns);
  out.push_back('C');
}

// The emit calls below get only a pointer into buffer_, not its size, so the build stops if
// libchafa's longest sequence ever exceeds 96 bytes.
static_assert(CHAFA_TERM_SEQ_LENGTH_MAX * 2 <= 192);

// Whether reverse video may be used is asked once, here: UseConsoleSequences, which takes that
// sequence out of `info`, has to run before this. The reference taken on `info` is given back in
// the destructor.
ColourWriter::ColourWriter(ChafaTermInfo* info, ColourDepth depth)
    : info_(info),
      depth_(depth),
      reverseVideo_(chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_INVERT_COLORS) != FALSE) {
  chafa_term_info_ref(info_);
}

ColourWriter::~ColourWriter() { chafa_term_info_unref(info_); }

// The background is set between the reset and the clear because many terminals fill erased cells
// with the current background. `black` is a colour as the depth has it, not always 0xRRGGBB.
void ColourWriter::AppendClear(std::string& out, std::uint32_t black) {
  Emit(out, chafa_term_info_emit_reset_attributes(info_, buffer_.data()));
  AppendBackground(out, black);
  Emit(out, chafa_term_info_emit_clear(info_, buffer_.data()));
  // The reset dropped the foreground and reverse video, so the next cell that shows a foreground
  // sends it whatever foreground_ still holds.
  foregroundSet_ = false;
  backgroundSet_ = true;
  background_ = black;
  reversed_ = false;
}

// `end` points just past the last byte written to buffer_; where it equals the start, nothing is
// appended. The next emit overwrites buffer_, so each sequence is copied out at once.
void ColourWriter::Emit(std::string& out, const char* end) {
  out.append(buffer_.data(), static_cast<std::size_t>(end - buffer_.data()));
}

// `colour` is 0xRRGGBB in direct colour, so 0x1E90FF is sent as 30, 144, 255; at the other depths
// its low byte is the palette number. What was sent is recorded by the caller, not here.
void ColourWriter::AppendForeground(std::string& out, std::uint32_t colour) {
  char* at = buffer_.data();
  switch (depth_) {
    case ColourDepth::kDirect:
      return Emit(out,
                  chafa_term_info_emit_set_color_fg_direct(
                      info_, at, static_cast<std::uint8_t>(colour >> 16),
                      static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)));
    case ColourDepth::k256:
      return Emit(
          out, chafa_term_info_emit_set_color_fg_256(info_, at, static_cast<std::uint8_t>(colour)));
    case ColourDepth::k16:
      return Emit(
          out, chafa_term_info_emit_set_color_fg_16(info_, at, static_cast<std::uint8_t>(colour)));
  }
}

void ColourWriter::AppendBackground(std::string& out, std::uint32_t colour) {
  char* at = buffer_.data();
  switch (depth_) {
    case ColourDepth::kDirect:
      return Emit(out,
                  chafa_term_info_emit_set_color_bg_direct(
                      info_, at, static_cast<std::uint8_t>(colour >> 16),
                      static_cast<std::uint8_t>(colour >> 8), static_cast<std::uint8_t>(colour)));
    case ColourDepth::k256:
      return Emit(
          out, chafa_term_info_emit_set_color_bg_256(info_, at, static_cast<std::uint8_t>(colour)));
    case ColourDepth::k16:
      return Emit(
          out, chafa_term_info_emit_set_color_bg_16(info_, at, static_cast<std::uint8_t>(colour)));
  }
}

void ColourWriter::AppendBoth(std::string& out, std::uint32_t foreground,
                              std::uint32_t background) {
  char* at = buffer_.data();
  const auto r = [](std::uint32_t c) { return static_cast<std::uint8_t>(c >> 16); };
  const auto g = [](std::uint32_t c) { return static_cast<std::uint8_t>(c >> 8); };
  // Also serves the palette depths below, where the low byte is the whole colour number.
  const auto b = [](std::uint32_t c) { return static_cast<std::uint8_t>(c); };
  switch (depth_) {
    case ColourDepth::kDirect:
      return Emit(out, chafa_term_info_emit_set_color_fgbg_direct(
                           info_, at, r(foreground), g(foreground), b(foreground), r(background),
                           g(background), b(background)));
    case ColourDepth::k256:
      return Emit(out,
                  chafa_term_info_emit_set_color_fgbg_256(info_, at, b(foreground), b(background)));
    case ColourDepth::k16:
      return Emit(out,
                  chafa_term_info_emit_set_color_fgbg_16(info_, at, b(foreground), b(background)));
  }
}

// What setting one colour costs: its sequence at its longest where the
// colour's numbers vary in length, ESC [ 38;2;255;255;255 m and
// ESC [ 38;5;255 m, and ESC [ 97 m in 16 colours (a bright background's
// ESC [ 107 m is a byte more). ChangeFor weighs these against the switch
// of reverse video. Both colours in one sequence share its ESC [ and cost
// 2 bytes less than the two apart: counted apart here, a second colour
// weighs that much more than it costs.
int ColourWriter::ColourBytes() const {
  switch (depth_) {
    case ColourDepth::kDirect:
      return 19;
    case ColourDepth::k256:
      return 11;
    case ColourDepth::k16:
      break;
  }
  return 5;
}

// Only weighs the change; nothing is sent or recorded, so SetColoursFor can try both ways and drop
// one.
ColourWriter::ColourChange ColourWriter::ChangeFor(const TerminalCell& cell, bool reverse) const {
  ColourChange change;
  change.reverse = reverse;
  // Seen as foreground and background; reversed, they are set the other way.
  change.foreground = reverse ? cell.background : cell.foreground;
  change.background = reverse ? cell.foreground : cell.background;
  // A space shows no foreground and a full block no background, so that colour need not be sent;
  // reversed, the two symbols trade places.
  const bool foregroundSeen = reverse ? cell.symbol != kFullBlock : cell.symbol != kSpace;
  const bool backgroundSeen = reverse ? cell.symbol != kSpace : cell.symbol != kFullBlock;
  change.setForeground = foregroundSeen && (!foregroundSet_ || change.foreground != foreground_);
  change.setBackground = backgroundSeen && (!backgroundSet_ || change.background != background_);
  // Reverse video on is ESC [ 7 m, off ESC [ 27 m: 4 bytes, or 5.
  change.bytes = (change.setForeground ? ColourBytes() : 0) +
                 (change.setBackground ? ColourBytes() : 0) + (reverse != reversed_ ? 4 : 0);
  return change;
}

// On a tie the plain form wins. Example in 16 colours: after 7 on 0, a letter in 0 on 7 costs 10
// bytes plain, but 4 reversed, as the colours set already fit.
void ColourWriter::SetColoursFor(std::string& out, const TerminalCell& cell) {
  const ColourChange plain = ChangeFor(cell, false);
  const ColourChange swapped = ChangeFor(cell, true);
  const ColourChange& change = reverseVideo_ && swapped.bytes < plain.bytes ? swapped : plain;
  if (change.reverse != reversed_) {
    if (change.reverse) {
      Emit(out, chafa_term_info_emit_invert_colors(info_, buffer_.data()));
    } else {
      // libchafa's terminal info has no sequence for this; SGR 27 is the
      // standard one, and unlike a reset it keeps the colours set.
      out += "\x1b[27m";
    }
    reversed_ = change.reverse;
  }
  if (change.setForeground && change.setBackground) {
    AppendBoth(out, change.foreground, change.background);
  } else if (change.setForeground) {
    AppendForeground(out, change.foreground);
  } else if (change.setBackground) {
    AppendBackground(out, change.background);
  }
  // Only colours really sent are recorded. Noting an unseen one that was skipped would make a
  // later cell that shows it go without its sequence.
  if (change.setForeground) {
    foreground_ = change.foreground;
    foregroundSet_ = true;
  }
  if (change.setBackground) {
    background_ = change.background;
    backgroundSet_ = true;
  }
}

namespace {

// Leaves the sequence open after the entry number, so that a caller can add further fields before
// EndPaletteSequence.
void BeginPaletteSequence(std::string& out, std::string_view command, int entry) {
  out += "\x1b]";
  out += command;
  out.push_back(';');
  AppendNumber(out, entry);
}

// Ended by BEL, a byte shorter than ST.
void EndPaletteSequence(std::string& out) { out.push_back('\x07'); }

}  // namespace

void AppendPaletteEntry(std::string& out, int entry, std::string_view colour) {
  BeginPaletteSequence(out, "4", entry);
  out.push_back(';');
  out += colour;
  EndPaletteSequence(out);
}

// Writes the colour as two hex digits a component: 0x1E90FF becomes rgb:1e/90/ff. Bits above the
// low 24 are ignored.
void AppendPaletteRgb(std::string& out, int entry, std::uint32_t rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Exactly the room needed: 4 for the prefix, 6 digits and 2 slashes.
  std::array<char, 12> colour{'r', 'g', 'b', ':'};
  std::size_t at = 4;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const unsigned component = rgb >> shift & 0xFFU;
    colour[at++] = kHex[component >> 4];
    colour[at++] = kHex[component & 0xFU];
    if (shift != 0) colour[at++] = '/';
  }
  AppendPaletteEntry(out, entry, std::string_view(colour.data(), at));
}

// A question mark in the colour's place makes the terminal report the entry's colour on its input
// instead of setting it.
void AppendPaletteQuery(std::string& out, int entry) { AppendPaletteEntry(out, entry, "?"); }

// The entry number limits the reset to that one colour; command 104 without a number resets the
// whole palette.
void AppendPaletteReset(std::string& out, int entry) {
  BeginPaletteSequence(out, "104", entry);
  EndPaletteSequence(out);
}

}  // namespace corvantis
