// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the X connection reports that Xlib would otherwise answer by printing
// on stderr and ending the process with status 1: a window the show draws
// into destroyed by another client (BadWindow, BadDrawable), and the
// connection lost (the X server gone).

#include "hosts/window/screensaver_window.h"

struct SDL_Window;

namespace corvantis {

// From now on, for every X connection of the process (Xlib's handlers are
// the process's): a lost connection ends the process at once with
// kLostScreenStatus (hosts/exit_status.h; the status of an end signal
// already noted), saying nothing, and errors that say the watched window is
// gone are noted, not fatal. Other X errors go to the handler that was there
// before (SDL's, which also passes them on). Installed before SDL starts,
// whose handler then passes them here.
void HandleXFaults();

// The X window the show draws into; 0 for none.
void WatchXWindow(XWindowId window);

// Whether an X request found the watched window destroyed. From then on
// every X error is taken for the aftermath (a request in flight that names
// the window, or a drawable made on it) and dropped: the show only ends.
bool WatchedXWindowGone();

// The X window under an SDL window; 0 where SDL's video driver is not X11.
XWindowId XWindowOf(SDL_Window* window);

}  // namespace corvantis
