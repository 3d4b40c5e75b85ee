// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/x_faults.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include "hosts/exit_status.h"
#include "hosts/signals.h"

namespace corvantis {

namespace {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);

// Xlib calls its handlers on the thread that made the request, with the
// display locked; the show makes X requests on its own thread alone.
ErrorHandler previousErrorHandler = nullptr;
XWindowId watchedWindow = 0;
bool watchedWindowGone = false;

int AnswerXError(::Display* display, XErrorEvent* error) {
  if (watchedWindow != 0 && error->resourceid == watchedWindow &&
      (error->error_code == BadWindow || error->error_code == BadDrawable)) {
    watchedWindowGone = true;
  }
  if (watchedWindowGone) return 0;
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

// Xlib ends the process if this returns; nothing of the window needs giving
// back to a server that is gone.
int EndOnLostConnection(::Display* /*display*/) {
  const int signalled = PendingEndSignal();
  _exit(signalled != 0 ? ExitStatusForSignal(signalled) : kLostScreenStatus);
}

}  // namespace

void HandleXFaults() {
  const ErrorHandler previous = XSetErrorHandler(AnswerXError);
  if (previous != AnswerXError) previousErrorHandler = previous;
  XSetIOErrorHandler(EndOnLostConnection);
}

void WatchXWindow(XWindowId window) { watchedWindow = window; }

bool WatchedXWindowGone() { return watchedWindowGone; }

XWindowId XWindowOf(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  return info.info.x11.window;
}

}  // namespace corvantis
