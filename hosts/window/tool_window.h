// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A window of the window host's kind for programs other than the show: the
// benchmark and the picture checks. It shows the display as the show's
// window does, through the same presenters (window_presenters.h), but
// neither paces nor reads keys. The show's own window host is
// MakeWindowHost() in hosts/hosts.h.

#include <memory>

#include "hosts/window/window_presenters.h"
#include "platform/display.h"

namespace corvantis {

class ToolWindow {
 public:
  virtual ~ToolWindow() = default;
  // Shows the display's pixels through its palette at once, never waiting;
  // handles the window's events, which are not kept.
  virtual void Present(const Display& display) = 0;
};

// A `width` x `height` window (or the show's window as large as the desktop
// when `width` is 0) presenting on `path`, or nullptr where that cannot be
// had.
std::unique_ptr<ToolWindow> OpenToolWindow(PresentPath path, int width, int height);

}  // namespace corvantis
