// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window host: the picture in a full-screen SDL window.
//
// Two ways to put the picture on the screen. With a real GPU, SDL's
// accelerated renderer: the 640x480 picture goes into a streaming texture and
// the GPU scales it, presenting on vsync. Where OpenGL is a software
// rasterizer (llvmpipe under Xvfb, in virtual machines, over remote X), that
// renderer costs many times the CPU of a plain shared-memory window surface,
// so there the host converts and scales the picture itself into the window
// surface. Which of the two a display wants, a child process asks OpenGL
// (gpu_check.cpp) while the show starts on the surface, which every display
// has: the first frame is up at once, without waiting the quarter second
// OpenGL takes. Where the answer is a GPU, a window for the renderer is made,
// shows the picture, and only then replaces the first.
//
// The surface path converts and sends only what changed: during the
// build-up, the rows the display stamped as drawn; once the picture stands
// still, the pixels of the attributes whose colour changed, sent as the
// tiles that hold them (PictureUpdater). The renderer path keeps a converted
// copy the same way and uploads only its changed rectangles.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "hosts/hosts.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"
#include "hosts/window/end_watchdog.h"
#include "hosts/window/gpu_check.h"
#include "hosts/window/screensaver_window.h"
#include "hosts/window/sdl_video.h"
#include "hosts/window/sdl_windows.h"
#include "hosts/window/window_keys.h"
#include "hosts/window/window_presenters.h"
#include "hosts/window/x_faults.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace corvantis {

namespace {

using Clock = RefreshClock::Clock;

// The renderer presents on vsync, and a present of it that takes a quarter
// of a display refresh or more waited for it. The surface never waits: a
// slow present there (a large screen, a busy X server) is only late, and
// taking it for vsync would hurry the refreshes that follow.
RefreshClock ClockFor(SDL_Window* window, PresentPath path) {
  if (path != PresentPath::kRenderer) return RefreshClock();
  SDL_DisplayMode mode{};
  const int hertz = SDL_GetWindowDisplayMode(window, &mode) == 0 ? mode.refresh_rate : 0;
  return RefreshClock(RefreshClock::VsyncBlockAt(hertz));
}

// The screensaver daemon's window, drawn into at the size it has. SDL
// neither maps, resizes nor destroys a window it did not make.
SDL_Window* OpenScreensaverWindow(XWindowId window, PresentPath path) {
  const void* handle = reinterpret_cast<const void*>(window);
  if (path == PresentPath::kRenderer) {
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
    if (SDL_Window* made = SDL_CreateWindowFrom(handle)) return made;
  }
  // Without OpenGL on it, the window still takes the surface path.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
  return SDL_CreateWindowFrom(handle);
}

// The show's window made full screen once its first frame is up
// (OpenShowWindow()).
void EnterFullScreen(SDL_Window* window) {
  SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

// A hidden window for `path` where `current` is: full screen as it is, or
// the same size in the same place.
SDL_Window* OpenWindowLike(SDL_Window* current, PresentPath path) {
  if ((SDL_GetWindowFlags(current) & SDL_WINDOW_FULLSCREEN) != 0) {
    return OpenShowWindow(path, SDL_WINDOW_HIDDEN);
  }
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  SDL_GetWindowPosition(current, &x, &y);
  SDL_GetWindowSize(current, &width, &height);
  SDL_Window* window = OpenWindow(width, height, SDL_WINDOW_HIDDEN, path);
  if (window != nullptr) SDL_SetWindowPosition(window, x, y);
  return window;
}

// ---- The host -------------------------------------------------------------------

class WindowHost final : public Host {
 public:
  // SDL video has been started for the host, which stops it. With
  // `screensaver`, the show draws into that window of the screensaver daemon
  // and leaves keys, pointer and the window itself to the daemon. `gpuCheck`,
  // where there is one, says later whether the renderer should take over.
  // `watchdog` stays armed until the host is gone.
  WindowHost(PresentPath path, std::optional<XWindowId> screensaver,
             std::unique_ptr<GpuCheck> gpuCheck, std::unique_ptr<EndWatchdog> watchdog)
      : watchdog_(std::move(watchdog)),
        gpuCheck_(std::move(gpuCheck)),
        path_(path),
        videoStarted_(true),
        screensaver_(screensaver) {}
  ~WindowHost() override { CloseGraphics(); }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  bool OpenGraphics() override {
    if (window_ != nullptr) return true;
    if (!videoStarted_ && !(videoStarted_ = StartVideo())) return false;
    if (screensaver_) {
      // Watched from the start: the daemon may destroy it at any time.
      WatchXWindow(*screensaver_);
      window_ = OpenScreensaverWindow(*screensaver_, path_);
    } else {
      window_ = OpenShowWindow(path_);
      WatchXWindow(XWindowOf(window_));
    }
    EndIfWindowGone();
    if (window_ == nullptr) return false;
    if (!screensaver_) {
      fullScreenDue_ = true;
      SDL_ShowCursor(SDL_DISABLE);
      SDL_StartTextInput();
    }
    presenter_ = MakePresenter(window_, path_);
    PresentPath presenting = path_;
    // No accelerated renderer after all: the surface works on any window.
    if (presenter_ == nullptr) {
      presenting = PresentPath::kSurface;
      presenter_ = MakePresenter(window_, presenting);
    }
    pacer_ = ClockFor(window_, presenting);
    return true;
  }

  void Refresh(const Display& display, Keyboard& keyboard) override {
    if (window_ == nullptr) {
      // Nothing to show: the refresh still lasts its time.
      const Clock::time_point now = Clock::now();
      WaitUntil(pacer_.AfterPresent(now, now).value_or(now), keyboard);
      return;
    }
    if (gpuCheck_ != nullptr) TakeGpuAnswer(display);
    const Clock::time_point start = Clock::now();
    presenter_->Present(display);
    EndIfWindowGone();
    if (fullScreenDue_) {
      fullScreenDue_ = false;
      EnterFullScreen(window_);
    }
    const std::optional<Clock::time_point> due = pacer_.AfterPresent(start, Clock::now());
    if (due) {
      WaitUntil(*due, keyboard);
    } else {
      ReadEvents(keyboard);
      EndIfSignalled();
    }
  }

  int DrawingWorkPerRefresh() const override { return kDrawingWorkPerRefresh; }

  void CloseGraphics() override {
    presenter_.reset();
    // A window destroyed under the show is left to the X server with the
    // rest of the connection: SDL's teardown would make requests about it,
    // and may wait for good to see it unmapped.
    if (WatchedXWindowGone()) {
      window_ = nullptr;
      videoStarted_ = false;
      return;
    }
    // Destroying the window leaves full screen and gives the desktop back.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoStarted_) QuitVideo();
    videoStarted_ = false;
  }

 private:
  void TakeGpuAnswer(const Display& display) {
    const std::optional<GpuAnswer> answer = gpuCheck_->Answer();
    if (!answer) return;
    gpuCheck_.reset();
    if (*answer == GpuAnswer::kAcceleratedOpenGl) MoveToRenderer(display);
  }

  // Make before break: the renderer's window shows the picture before it
  // covers the surface's, so that nothing of the desktop or an empty window
  // shows in between. Where the renderer cannot be had, the surface stays.
  void MoveToRenderer(const Display& display) {
    const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_Window* next = OpenWindowLike(window_, PresentPath::kRenderer);
    if (next == nullptr) return;
    std::unique_ptr<Presenter> presenter = MakePresenter(next, PresentPath::kRenderer);
    if (presenter == nullptr) {
      SDL_DestroyWindow(next);
      return;
    }
    presenter->Present(display);
    SDL_ShowWindow(next);
    if (fullScreen) EnterFullScreen(next);
    presenter->Present(display);
    presenter_ = std::move(presenter);
    SDL_DestroyWindow(window_);
    window_ = next;
    WatchXWindow(XWindowOf(window_));
    path_ = PresentPath::kRenderer;
    pacer_ = ClockFor(window_, path_);
  }

  // Sleeps until `due`, then reads what the window got meanwhile. Nothing
  // needs an answer sooner: keys wait in the keyboard buffer for the show's
  // next look, which comes after this refresh. Waiting in SDL instead
  // (SDL_WaitEventTimeout) costs a few dozen reads of the X connection per
  // refresh, more CPU than a damage-only refresh itself.
  void WaitUntil(Clock::time_point due, Keyboard& keyboard) {
    EndIfSignalled();
    std::this_thread::sleep_until(due);
    ReadEvents(keyboard);
    EndIfSignalled();
  }

  void ReadEvents(Keyboard& keyboard) {
    if (window_ == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) Handle(event, keyboard);
    EndIfWindowGone();
    keys_.EventsRead(keyboard);
  }

  void Handle(const SDL_Event& event, Keyboard& keyboard) {
    switch (event.type) {
      case SDL_QUIT:
        EndByClosing();
        break;  // not reached: the show has ended
      case SDL_WINDOWEVENT:
        HandleWindowEvent(event.window.event);
        break;
      case SDL_KEYDOWN:
        if (screensaver_) break;
        if (TogglesFullScreen(event.key.keysym) && event.key.repeat == 0) ToggleFullScreen();
        keys_.KeyDown(event.key.keysym, event.key.repeat != 0, keyboard);
        break;
      case SDL_TEXTINPUT:
        if (screensaver_) break;
        keys_.TextInput(event.text.text, keyboard);
        break;
      case SDL_RENDER_TARGETS_RESET:
        presenter_->RendererReset(false);
        break;
      case SDL_RENDER_DEVICE_RESET:
        presenter_->RendererReset(true);
        break;
      default:
        break;
    }
  }

  void HandleWindowEvent(Uint8 what) {
    switch (what) {
      case SDL_WINDOWEVENT_CLOSE:
        EndByClosing();
        break;  // not reached: the show has ended
      case SDL_WINDOWEVENT_SIZE_CHANGED:
      case SDL_WINDOWEVENT_RESIZED:
      case SDL_WINDOWEVENT_EXPOSED:
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED:
        presenter_->WindowChanged();
        break;
      default:
        break;
    }
  }

  // Closing the window ends the show as Q does.
  [[noreturn]] void EndByClosing() {
    CloseGraphics();
    throw ShowEnded{0};
  }

  // So does the window destroyed under the show by another client, as the
  // screensaver daemon destroys its own.
  void EndIfWindowGone() {
    if (WatchedXWindowGone()) EndByClosing();
  }

  void ToggleFullScreen() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window_, 0);
      SDL_SetWindowBordered(window_, SDL_TRUE);
      const Size size = WindowedSize(window_);
      SDL_SetWindowSize(window_, size.width, size.height);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    } else {
      // Covering the desktop first, for an X server without a window
      // manager to make the window full screen.
      SDL_Rect bounds{};
      if (SDL_GetDisplayBounds(std::max(SDL_GetWindowDisplayIndex(window_), 0), &bounds) == 0) {
        SDL_SetWindowPosition(window_, bounds.x, bounds.y);
        SDL_SetWindowSize(window_, bounds.w, bounds.h);
      }
      SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }
    presenter_->WindowChanged();
  }

  std::unique_ptr<EndWatchdog> watchdog_;  // first made, last gone
  std::unique_ptr<GpuCheck> gpuCheck_;
  PresentPath path_ = PresentPath::kSurface;
  bool fullScreenDue_ = false;
  bool videoStarted_;
  std::optional<XWindowId> screensaver_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  KeyReader keys_;
  RefreshClock pacer_;
};

}  // namespace

std::unique_ptr<Host> MakeWindowHost() {
  if (!DesktopNamed()) return nullptr;
  StayOffUnstartedSessionBus();
  // Started first, so that the child inherits nothing of SDL, nor the
  // watchdog's thread.
  std::unique_ptr<GpuCheck> gpuCheck = GpuCheck::Start();
  // From here on a display that does not answer can keep the show waiting
  // for good, from the first connection on; the watchdog lets the end
  // signals through all the same. Where no window host comes of this, it is
  // gone again before the terminal host starts.
  auto watchdog = std::make_unique<EndWatchdog>();
  // A window destroyed under the show and a lost connection are answered
  // here, not by Xlib's handlers, which print and end the process with 1.
  HandleXFaults();
  // Looked up before SDL starts: a window that does not exist must not
  // reach SDL, whose X connection would end the process on the error.
  const std::optional<XWindowId> screensaver = ScreensaverWindow();
  PresentPath path = PresentPath::kSurface;
  if (screensaver && gpuCheck != nullptr) {
    // The daemon's window cannot be swapped for one of the show's own, so
    // its path is settled before it is drawn into; a screensaver's first
    // frame is in no hurry.
    if (gpuCheck->Await() == GpuAnswer::kAcceleratedOpenGl) path = PresentPath::kRenderer;
    gpuCheck.reset();
  }
  const bool started = StartVideoPatiently();
  // An end signal while starting ends the show.
  EndIfSignalled();
  if (!started) return nullptr;
  return std::make_unique<WindowHost>(path, screensaver, std::move(gpuCheck), std::move(watchdog));
}

}  // namespace corvantis