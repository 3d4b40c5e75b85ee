// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_tmux.h"

#include "hosts/terminal/terminal_escapes.h"

namespace corvantis {

// Wraps escape sequences so that tmux hands them on, builds the one query string sent that way,
// and judges from sizes alone whether a pane fills the terminal.
void AppendTmuxPassthrough(std::string& out, std::string_view sequences) {
  out += "\x1bPtmux;";
  for (const char byte : sequences) {
    if (byte == '\x1b') out.push_back('\x1b');
    out.push_back(byte);
  }
  out += "\x1b\\";
}

std::string TmuxOutsideQueries(int firstEntry, int paletteEntries) {
  std::string queries;
  for (int entry = firstEntry; entry < firstEntry + paletteEntries; ++entry) {
    AppendPaletteQuery(queries, entry);
  }
  queries += "\x1b[18t\x1b[6n";
  std::string wrapped;
  AppendTmuxPassthrough(wrapped, queries);
  return wrapped;
}

bool PaneAloneOnScreen(int columns, int rows, int outsideColumns, int outsideRows) {
  // For 80x23 inside 80x24 `shorter` is 1, the status line's row, and the pane counts; 80x22 gives
  // 2 and does not.
  const int shorter = outsideRows - rows;
  return columns > 0 && rows > 0 && columns == outsideColumns && shorter >= 0 && shorter <= 1;
}

}  // namespace corvantis
