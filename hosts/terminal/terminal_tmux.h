// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace corvantis {

// tmux between the show and the terminal the user sees. tmux repaints the
// whole pane on the terminal outside after every palette entry set within
// it, so that palette mode in the pane costs the terminal outside far more
// than cells do. Where the pane allows passthrough (tmux's allow-passthrough
// option) and is all of tmux that shows, the entries are set on the
// terminal outside instead: the pane's cells show them as they are.

// Appends `sequences` in tmux's passthrough: DCS "tmux;", every ESC doubled,
// ST. tmux hands them as they are to each terminal outside that shows the
// pane, where the pane allows passthrough, and drops them where it does not.
void AppendTmuxPassthrough(std::string& out, std::string_view sequences);

// The queries for the terminal outside, through tmux: `paletteEntries`
// palette entries from `firstEntry` on, its text area in cells (CSI 18 t),
// and last its cursor position, which every terminal answers, so that its
// answer ends the wait. Nothing of it comes back where the pane does not
// allow passthrough.
std::string TmuxOutsideQueries(int firstEntry, int paletteEntries);

// Whether a pane of `columns` x `rows` is all that the terminal outside, of
// `outsideColumns` x `outsideRows` cells, shows of tmux: as wide, and as tall
// or a row (the status line) shorter. Another pane on screen beside or below
// takes at least a column more, or two rows (its own and the border). A
// window larger than the terminal outside shows only in part: not alone.
bool PaneAloneOnScreen(int columns, int rows, int outsideColumns, int outsideRows);

}  // namespace corvantis
