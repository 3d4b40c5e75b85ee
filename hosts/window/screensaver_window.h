// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The window an X screensaver daemon hands the show. The daemon names it in
// XSCREENSAVER_WINDOW (as "0x" and hex digits) and expects the program to
// draw into it, at whatever size it has (the whole screen, or a small preview
// in the daemon's settings), to leave keys and pointer to the daemon, and to
// end on SIGTERM.

#include <optional>
#include <string_view>

namespace corvantis {

// An X window id: 29 bits, never 0.
using XWindowId = unsigned long;

// The window id in a value of XSCREENSAVER_WINDOW: decimal digits or "0x"
// (or "0X") and hex digits, nothing else, naming a possible window (1 up to
// 0x1FFFFFFF). Nothing for anything else.
std::optional<XWindowId> ParseWindowId(std::string_view text);

// The window XSCREENSAVER_WINDOW names, where it is a window id that exists
// on the X display DISPLAY names and can show a picture (not InputOnly);
// nothing where the variable is unset or unusable, so that the show takes
// its screen as it would without it.
std::optional<XWindowId> ScreensaverWindow();

}  // namespace corvantis
