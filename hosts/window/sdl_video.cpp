// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// SDL video on the desktop: which of SDL's video drivers may reach it, and
// starting and stopping them.

#include "hosts/window/sdl_video.h"

#include <SDL.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "hosts/environment.h"
#include "hosts/signals.h"

namespace corvantis {

namespace {

// SDL's video driver for the desktop: X11 alone, also where only
// WAYLAND_DISPLAY is set, so that without a DISPLAY no driver starts. A
// Wayland compositor gets the native Wayland host, or else, through
// Xwayland, the X11 window: SDL's own Wayland window draws through OpenGL
// and damages the whole surface at every frame.
std::string DesktopDrivers() { return "x11"; }

// Whether a session bus is at hand without starting one: named in the
// environment, or the user's bus socket in the runtime folder, where libdbus
// looks next.
bool SessionBusGiven() {
  if (EnvironmentSet("DBUS_SESSION_BUS_ADDRESS")) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || runtime[0] != '/') return false;
  const std::string socket = std::string(runtime) + "/bus";
  struct stat found {};
  return lstat(socket.c_str(), &found) == 0 && S_ISSOCK(found.st_mode) && found.st_uid == getuid();
}

}  // namespace

void StayOffUnstartedSessionBus() {
  // Without a session bus, libdbus autolaunches one on X11 (dbus-launch and
  // its dbus-daemon), and those outlive the show; on a display that never
  // answers they wait on it for good. SDL uses the bus only for what the
  // desktop offers over it (input methods, holding the screensaver off),
  // none of which is worth a bus of the show's own. An address libdbus
  // cannot connect to makes SDL go without.
  if (!SessionBusGiven()) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

bool DesktopNamed() { return EnvironmentSet("DISPLAY"); }

void QuitVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

// Starts SDL video on the X display that DISPLAY names: not the invisible
// offscreen or dummy drivers SDL falls back to without one, nor the console's
// own screen (KMSDRM) behind a display that did not answer, nor SDL's own
// Wayland window, even where SDL_VIDEODRIVER asks for it.
bool StartVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  if (name != "x11" || SDL_GetNumVideoDisplays() < 1) {
    QuitVideo();
    return false;
  }
  // On X11 the window surface is an XShm image; without this hint SDL would
  // build it on the OpenGL renderer, which is what the surface path avoids.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  return true;
}

// StartVideo() on the desktop drivers alone, so that no other is tried (or
// heard from); SDL_VIDEODRIVER in the environment still has the last word.
// An X server whose last client just left resets and turns new clients away
// for a moment (on a bare server started for the show alone, the child that
// asks OpenGL is that client), so a failure is retried for a while.
bool StartVideoPatiently() {
  constexpr int kAttempts = 10;
  for (int attempt = 0; attempt < kAttempts && PendingEndSignal() == 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    SDL_SetHint(SDL_HINT_VIDEODRIVER, DesktopDrivers().c_str());
    if (StartVideo()) return true;
  }
  return false;
}

}  // namespace corvantis
