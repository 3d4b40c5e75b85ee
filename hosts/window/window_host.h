#pragma once

// A window of the window host's kind for programs other than the show: the
// benchmark and the picture checks. The show's own window host is
// MakeWindowHost() in hosts/hosts.h; both are made in window_host.cpp.

#include <memory>

#include "hosts/window/window_presenters.h"
#include "platform/display.h"

namespace corvantis {

// A window of its own showing the display: presents on request and never
// waits or paces.
class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  // Shows the display's pixels through its palette; handles the window's
  // events, which are not kept.
  virtual void Present(const Display& display) = 0;
};

// A `width` x `height` window (or full screen at the desktop's size when
// `width` is 0) presenting on `path`, or nullptr where that cannot be had.
std::unique_ptr<WindowPresenter> OpenWindowPresenter(PresentPath path, int width, int height);

}  // namespace corvantis
