// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// SDL video on the desktop the environment names, started and stopped for
// the window host, the child process that asks OpenGL, and the tool windows
// of the benchmark and the picture checks (tool_window.h).

namespace corvantis {

// Whether DISPLAY names an X display at all: the only desktop SDL is used
// for (a Wayland compositor gets the native Wayland host, or Xwayland).
bool DesktopNamed();

// Where the environment gives no session bus, keeps SDL's D-Bus use from
// starting one that would outlive the show. Called before SDL starts and
// before any child process is made, while this is the only thread.
void StayOffUnstartedSessionBus();

// Starts SDL video on the X display that DISPLAY names, and no other (see
// sdl_video.cpp); false where there is none.
bool StartVideo();
// StartVideo() on the desktop drivers alone, retried for a while, for an X
// server that is resetting.
bool StartVideoPatiently();
void QuitVideo();

}  // namespace corvantis
