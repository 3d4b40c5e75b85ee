#pragma once

// SDL video on the desktop, and the look at the display that decides the
// present path. Only the window host's own files include this.

#include <string>

namespace corvantis {

// Whether DISPLAY or WAYLAND_DISPLAY names a desktop at all.
bool DesktopNamed();

// Starts SDL video on the desktop that DISPLAY or WAYLAND_DISPLAY names, and
// no other (see window_display_probe.cpp); false where there is none.
bool StartVideo();
// StartVideo() on `driver` alone (empty: the desktop drivers), retried for
// a while, for an X server that is resetting.
bool StartVideoPatiently(const std::string& driver);
void QuitVideo();

// What a look at the display found.
enum class Probe : unsigned char { kNoDisplay, kSoftwareOpenGl, kAcceleratedOpenGl, kUnknown };

struct DisplayProbe {
  Probe found = Probe::kUnknown;
  std::string driver;  // SDL's video driver for it
};

// Looks at the display from a child process, before this process starts SDL.
DisplayProbe ProbeDisplay();

}  // namespace corvantis
