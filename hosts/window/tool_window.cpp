// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The tool windows: SDL video started for each, a window and a presenter on
// it, and video stopped again when it goes.

#include "hosts/window/tool_window.h"

#include <SDL.h>

#include <memory>

#include "hosts/window/sdl_video.h"
#include "hosts/window/sdl_windows.h"

namespace corvantis {

namespace {

// Ties SDL video, a window and its presenter to one object's lifetime. OpenToolWindow() acquires
// them in that order, undoing the earlier steps where a later one fails, and the destructor
// releases them in reverse. QuitVideo() ends SDL for the whole process, so two such windows cannot
// overlap.
class SdlToolWindow final : public ToolWindow {
 public:
  SdlToolWindow(SDL_Window* window, std::unique_ptr<Presenter> presenter)
      : window_(window), presenter_(std::move(presenter)) {}
  ~SdlToolWindow() override {
    // Reset by hand, since members are destroyed only after this body, when the window would be
    // gone.
    presenter_.reset();
    SDL_DestroyWindow(window_);
    QuitVideo();
  }
  SdlToolWindow(const SdlToolWindow&) = delete;
  SdlToolWindow& operator=(const SdlToolWindow&) = delete;

  void Present(const Display& display) override {
    presenter_->Present(display);
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      if (event.type == SDL_WINDOWEVENT) presenter_->WindowChanged();
    }
  }

 private:
  SDL_Window* window_;
  std::unique_ptr<Presenter> presenter_;
};

}  // namespace

std::unique_ptr<ToolWindow> OpenToolWindow(PresentPath path, int width, int height) {
  if (!DesktopNamed()) return nullptr;
  StayOffUnstartedSessionBus();
  if (!StartVideoPatiently()) return nullptr;
  // A width of 0 or less ignores `height`: 0 and 480 still give the desktop-sized window.
  SDL_Window* window = width > 0 ? OpenWindow(width, height, 0, path) : OpenShowWindow(path);
  if (window == nullptr) {
    QuitVideo();
    return nullptr;
  }
  std::unique_ptr<Presenter> presenter = MakePresenter(window, path);
  if (presenter == nullptr) {
    SDL_DestroyWindow(window);
    QuitVideo();
    return nullptr;
  }
  return std::make_unique<SdlToolWindow>(window, std::move(presenter));
}

}  // namespace corvantis
