// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The two ways the window host puts the display into its window, shared by
// the show's window and the tool windows the benchmark and the picture checks
// open (tool_window.h).

#include <memory>

#include "platform/display.h"

struct SDL_Window;

namespace corvantis {

// The two ways the host puts the picture on the screen.
enum class PresentPath {
  kSurface,   // the window's shared-memory surface, converted and scaled here
  kRenderer,  // SDL's accelerated renderer: a streaming texture and vsync
};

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
