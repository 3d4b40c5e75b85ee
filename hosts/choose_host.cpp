// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <unistd.h>

#include <cstdio>
#include <string>
#include <utility>

#include "hosts/environment.h"
#include "hosts/hosts.h"

namespace corvantis {

namespace {

// Where neither a window nor the terminal can show the picture. The
// program's message for it goes to standard output; where that is no
// terminal, no one may see it there, so the host first says on standard
// error what was missing, and the console writes the message there too.
class NoDisplayHost final : public Host {
 public:
  explicit NoDisplayHost(std::string missing) : missing_(std::move(missing)) {}

  bool OpenGraphics() override {
    if (isatty(STDOUT_FILENO) != 1) std::fprintf(stderr, "corvantis: %s\n", missing_.c_str());
    return false;
  }
  void Refresh(const Display& /*display*/, Keyboard& /*keyboard*/) override {}
  int DrawingWorkPerRefresh() const override { return 0; }
  void CloseGraphics() override {}

 private:
  std::string missing_;
};

// What the machine lacks for a screen, once no host could be had.
std::string MissingScreen() {
  const bool named = EnvironmentSet("DISPLAY") || EnvironmentSet("WAYLAND_DISPLAY");
  return std::string(named ? "the X or Wayland display that DISPLAY or WAYLAND_DISPLAY names "
                             "could not be opened"
                           : "no X or Wayland display (neither DISPLAY nor WAYLAND_DISPLAY is "
                             "set)") +
         ", and standard output is not a terminal";
}

}  // namespace

std::unique_ptr<Host> ChooseHost() {
  // A desktop that sets both WAYLAND_DISPLAY and DISPLAY runs the X11
  // server for older programs: the compositor's own window comes first,
  // unless the X screensaver daemon names its window for the show to draw
  // into, which is on X11.
  if (!EnvironmentSet("XSCREENSAVER_WINDOW")) {
    if (auto wayland = MakeWaylandHost()) return wayland;
  }
  if (auto window = MakeWindowHost()) return window;
  if (auto terminal = MakeTerminalHost()) return terminal;
  return std::make_unique<NoDisplayHost>(MissingScreen());
}

}  // namespace corvantis
