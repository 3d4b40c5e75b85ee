#pragma once

// The two ways the window host puts the display into its window, shared by
// the host and the benchmark's window. Only the window host's own files
// include this.

#include <SDL.h>

#include <memory>

#include "hosts/window/window_host.h"
#include "platform/display.h"

namespace corvantis {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Display& display) = 0;
  // The window changed size or lost what it showed.
  virtual void WindowChanged() = 0;
  // The renderer lost its textures (or its device).
  virtual void RendererReset(bool /*device*/) {}
};

// The presenter for `path` on `window`, or nullptr where the window cannot
// have it (no accelerated renderer after all).
std::unique_ptr<Presenter> MakePresenter(SDL_Window* window, PresentPath path);

}  // namespace corvantis
