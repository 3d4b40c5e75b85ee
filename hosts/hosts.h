// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

#include "platform/host.h"

namespace corvantis {

// The window on a graphical display, or nullptr where none can be opened.
std::unique_ptr<Host> MakeWindowHost();
// The window on the Wayland compositor that WAYLAND_DISPLAY names, or nullptr
// where none answers or it lacks what the window needs.
std::unique_ptr<Host> MakeWaylandHost();
// The terminal on standard output, or nullptr where that is not a terminal.
std::unique_ptr<Host> MakeTerminalHost();
// The best host this machine has: a window (on the Wayland compositor where
// there is one, else on X11), else the terminal, else one that cannot show
// the graphics mode at all.
std::unique_ptr<Host> ChooseHost();

}  // namespace corvantis
