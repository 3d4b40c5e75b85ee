// The window host: the picture in a full-screen SDL window.
//
// Two ways to put the picture on the screen. With a real GPU, SDL's
// accelerated renderer: the 640x480 picture goes into a streaming texture and
// the GPU scales it, presenting on vsync. Where OpenGL is a software
// rasterizer (llvmpipe under Xvfb, in virtual machines, over remote X), that
// renderer costs many times the CPU of a plain shared-memory window surface,
// so there the host converts and scales the picture itself into the window
// surface. The choice is made before the window exists, by a child process
// that asks OpenGL who renders (window_display_probe.cpp), so that the window is made
// for its path from the start and never has to be rebuilt for OpenGL.

#include "hosts/window/window_host.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "hosts/hosts.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"
#include "hosts/window/screensaver_window.h"
#include "hosts/window/window_display_probe.h"
#include "hosts/window/window_presenters.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace corvantis {

namespace {

using Clock = RefreshClock::Clock;

constexpr const char* kTitle = "Corvantis";

// The window's size when not full screen: twice the picture where that fits
// the desktop, else the picture's own size.
SDL_Point WindowedSize(SDL_Window* window) {
  const int display = window != nullptr ? std::max(SDL_GetWindowDisplayIndex(window), 0) : 0;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w >= 2 * kScreenWidth &&
      usable.h >= 2 * kScreenHeight) {
    return {2 * kScreenWidth, 2 * kScreenHeight};
  }
  return {kScreenWidth, kScreenHeight};
}

// A present taking a quarter of a display refresh or more waited for vsync.
Clock::duration VsyncBlock(SDL_Window* window) {
  SDL_DisplayMode mode{};
  const int hertz = SDL_GetWindowDisplayMode(window, &mode) == 0 ? mode.refresh_rate : 0;
  return RefreshClock::VsyncBlockAt(hertz);
}

SDL_Window* OpenWindow(int width, int height, Uint32 flags, PresentPath path) {
  flags |= SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  if (path == PresentPath::kRenderer) flags |= SDL_WINDOW_OPENGL;
  return SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                          flags);
}

// Full screen on the first display. The window is made as large as the
// desktop from the start: a window manager makes it full screen, and an X
// server without one (a kiosk, Xvfb) leaves it as made, which covers the
// screen all the same.
SDL_Window* OpenShowWindow(PresentPath path) {
  SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
  SDL_GetDisplayBounds(0, &bounds);
  Uint32 flags = SDL_WINDOW_FULLSCREEN_DESKTOP | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  if (path == PresentPath::kRenderer) flags |= SDL_WINDOW_OPENGL;
  SDL_Window* window = SDL_CreateWindow(kTitle, bounds.x, bounds.y, bounds.w, bounds.h, flags);
  // A desktop that refuses full screen still gets a window.
  if (window == nullptr) {
    const SDL_Point size = WindowedSize(nullptr);
    window = OpenWindow(size.x, size.y, 0, path);
  }
  return window;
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

// ---- The host -------------------------------------------------------------------

class WindowHost final : public Host {
 public:
  // SDL video has been started for the host, which stops it. With
  // `screensaver`, the show draws into that window of the screensaver daemon
  // and leaves keys, pointer and the window itself to the daemon.
  WindowHost(PresentPath path, std::optional<XWindowId> screensaver)
      : path_(path), videoStarted_(true), screensaver_(screensaver) {}
  ~WindowHost() override { CloseGraphics(); }
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;

  bool OpenGraphics() override {
    if (window_ != nullptr) return true;
    if (!videoStarted_ && !(videoStarted_ = StartVideo())) return false;
    window_ = screensaver_ ? OpenScreensaverWindow(*screensaver_, path_) : OpenShowWindow(path_);
    if (window_ == nullptr) return false;
    if (!screensaver_) {
      SDL_ShowCursor(SDL_DISABLE);
      SDL_StartTextInput();
    }
    presenter_ = MakePresenter(window_, path_);
    // No accelerated renderer after all: the surface works on any window.
    if (presenter_ == nullptr) presenter_ = MakePresenter(window_, PresentPath::kSurface);
    pacer_ = RefreshClock(VsyncBlock(window_));
    return true;
  }

  void Refresh(const Display& display, Keyboard& keyboard) override {
    if (window_ == nullptr) {
      // Nothing to show: the refresh still lasts its time.
      const Clock::time_point now = Clock::now();
      WaitUntil(pacer_.AfterPresent(now, now).value_or(now), keyboard);
      return;
    }
    const Clock::time_point start = Clock::now();
    presenter_->Present(display);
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
    // Destroying the window leaves full screen and gives the desktop back.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    window_ = nullptr;
    if (videoStarted_) QuitVideo();
    videoStarted_ = false;
  }

 private:
  // Sleeps until `due`, then reads what the window got meanwhile. Nothing
  // needs an answer sooner: keys wait in the keyboard buffer for the show's
  // next look, which comes after this refresh. Waiting in SDL instead
  // (SDL_WaitEventTimeout) costs a few dozen reads of the X connection per
  // refresh, more CPU than a damage-only refresh itself.
  void WaitUntil(Clock::time_point due, Keyboard& keyboard) {
    ReadEvents(keyboard);
    EndIfSignalled();
    std::this_thread::sleep_until(due);
    ReadEvents(keyboard);
    EndIfSignalled();
  }

  void ReadEvents(Keyboard& keyboard) {
    if (window_ == nullptr) return;
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) Handle(event, keyboard);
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
        keys_.KeyDown(event.key.keysym, keyboard);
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

  void ToggleFullScreen() {
    if ((SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0) {
      SDL_SetWindowFullscreen(window_, 0);
      const SDL_Point size = WindowedSize(window_);
      SDL_SetWindowSize(window_, size.x, size.y);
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

  PresentPath path_;
  bool videoStarted_;
  std::optional<XWindowId> screensaver_;
  SDL_Window* window_ = nullptr;
  std::unique_ptr<Presenter> presenter_;
  KeyReader keys_;
  RefreshClock pacer_;
};

// A window for the benchmark and the picture checks.
class OwnWindowPresenter final : public WindowPresenter {
 public:
  OwnWindowPresenter(SDL_Window* window, std::unique_ptr<Presenter> presenter)
      : window_(window), presenter_(std::move(presenter)) {}
  ~OwnWindowPresenter() override {
    presenter_.reset();
    SDL_DestroyWindow(window_);
    QuitVideo();
  }
  OwnWindowPresenter(const OwnWindowPresenter&) = delete;
  OwnWindowPresenter& operator=(const OwnWindowPresenter&) = delete;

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

std::unique_ptr<Host> MakeWindowHost() {
  if (!DesktopNamed()) return nullptr;
  const DisplayProbe probe = ProbeDisplay();
  // An end signal during the look ends the show, not the look.
  EndIfSignalled();
  if (probe.found == Probe::kNoDisplay) return nullptr;
  // Looked up before SDL starts: a window that does not exist must not
  // reach SDL, whose X connection would end the process on the error.
  const std::optional<XWindowId> screensaver =
      probe.driver == "x11" ? ScreensaverWindow() : std::nullopt;
  if (!StartVideoPatiently(probe.driver)) {
    EndIfSignalled();
    return nullptr;
  }
  return std::make_unique<WindowHost>(
      probe.found == Probe::kAcceleratedOpenGl ? PresentPath::kRenderer : PresentPath::kSurface,
      screensaver);
}

std::unique_ptr<WindowPresenter> OpenWindowPresenter(PresentPath path, int width, int height) {
  if (!DesktopNamed()) return nullptr;
  if (!StartVideoPatiently({})) return nullptr;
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
  return std::make_unique<OwnWindowPresenter>(window, std::move(presenter));
}

}  // namespace corvantis