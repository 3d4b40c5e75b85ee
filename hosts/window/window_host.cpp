// The window host: the picture in a full-screen SDL window.
//
// Two ways to put the picture on the screen. With a real GPU, SDL's
// accelerated renderer: the 640x480 picture goes into a streaming texture and
// the GPU scales it, presenting on vsync. Where OpenGL is a software
// rasterizer (llvmpipe under Xvfb, in virtual machines, over remote X), that
// renderer costs many times the CPU of a plain shared-memory window surface,
// so there the host converts and scales the picture itself into the window
// surface. The choice is made before the window exists, by a child process
// that asks OpenGL who renders (see ProbeDisplay), so that the window is made
// for its path from the start and never has to be rebuilt for OpenGL.

#include "hosts/window/window_host.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include "platform/display.h"
#include "hosts/hosts.h"
#include "hosts/window/screensaver_window.h"
#include "platform/keyboard.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"

namespace corvantis {

namespace {

using Clock = RefreshClock::Clock;

constexpr const char* kTitle = "Corvantis";

bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// ---- SDL video -----------------------------------------------------------------

void QuitVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

// Starts SDL video on the desktop that DISPLAY or WAYLAND_DISPLAY names: not
// the invisible offscreen or dummy drivers SDL falls back to without one, nor
// the console's own screen (KMSDRM) behind a desktop that did not answer.
bool StartVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  if ((name != "x11" && name != "wayland") || SDL_GetNumVideoDisplays() < 1) {
    QuitVideo();
    return false;
  }
  // On X11 the window surface is an XShm image; without this hint SDL would
  // build it on the OpenGL renderer, which is what the surface path avoids.
  // Other drivers have no framebuffer of their own and keep SDL's default.
  if (name == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  return true;
}

// StartVideo() on `driver` alone where one is given, else on the desktop
// drivers alone, so that no other is tried (or heard from); SDL_VIDEODRIVER
// in the environment still has the last word. An X server whose last client
// just left resets and turns new clients away for a moment (on a bare server
// started for the show alone, the probe is that client), so a failure is
// retried for a while.
bool StartVideoPatiently(const std::string& driver) {
  constexpr int kAttempts = 10;
  for (int attempt = 0; attempt < kAttempts && PendingEndSignal() == 0; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.empty() ? "x11,wayland" : driver.c_str());
    if (StartVideo()) return true;
  }
  return false;
}

// Whether OpenGL here runs on a GPU, asked of a hidden window.
bool OpenGlIsAccelerated() {
  SDL_Window* probe = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16, 16,
                                       SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (probe == nullptr) return false;
  bool accelerated = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(probe)) {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (renderer != nullptr) {
      accelerated = !IsSoftwareRenderer(reinterpret_cast<const char*>(renderer));
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(probe);
  return accelerated;
}

// What a look at the display found.
enum class Probe : unsigned char { kNoDisplay, kSoftwareOpenGl, kAcceleratedOpenGl, kUnknown };

struct DisplayProbe {
  Probe found = Probe::kUnknown;
  std::string driver;  // SDL's video driver for it
};

// Reads the child's answer: one byte of Probe, then the driver's name, until
// the child closes its end; gives up after `milliseconds`.
DisplayProbe ReadProbe(int channel, int milliseconds) {
  std::string answer;
  const Clock::time_point giveUp = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
    if (left.count() <= 0 || PendingEndSignal() != 0) return {};
    pollfd ready{channel, POLLIN, 0};
    const int result = poll(&ready, 1, static_cast<int>(left.count()));
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return {};
    char buffer[64];
    const ssize_t got = read(channel, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {};
    if (got == 0) break;
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  const auto found = answer.empty() ? Probe::kUnknown : static_cast<Probe>(answer[0]);
  if (found > Probe::kUnknown) return {};
  return {found, answer.substr(1)};
}

// Looks at the display from a child process: whether SDL finds a display
// there, with which driver, and whether its OpenGL runs on a GPU. The show
// itself thus never loads a software rasterizer, with its threads and
// memory, only to learn that it will not use it, and a driver that hangs or
// crashes cannot take the show with it. Called before this process starts
// SDL.
DisplayProbe ProbeDisplay() {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    // Gone with the show, whatever becomes of it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Nothing the libraries have to say reaches the show's output.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    std::string answer(1, static_cast<char>(Probe::kNoDisplay));
    if (StartVideoPatiently({})) {
      answer[0] = static_cast<char>(OpenGlIsAccelerated() ? Probe::kAcceleratedOpenGl
                                                          : Probe::kSoftwareOpenGl);
      answer += SDL_GetCurrentVideoDriver();
    }
    [[maybe_unused]] const ssize_t written = write(channel[1], answer.data(), answer.size());
    _exit(0);
  }
  close(channel[1]);
  DisplayProbe probe;
  if (child > 0) {
    constexpr int kProbeMilliseconds = 10000;
    probe = ReadProbe(channel[0], kProbeMilliseconds);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  close(channel[0]);
  return probe;
}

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

SDL_Rect ToSdl(const PictureRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// ---- Presenting -------------------------------------------------------------------

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Present(const Display& display) = 0;
  // The window changed size or lost what it showed.
  virtual void WindowChanged() = 0;
  // The renderer lost its textures (or its device).
  virtual void RendererReset(bool /*device*/) {}
};

// The window surface: converted and scaled here, only where the picture
// changed, and sent to the display as the picture's rectangle.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override { SDL_FreeSurface(staging_); }
  SurfacePresenter(const SurfacePresenter&) = delete;
  SurfacePresenter& operator=(const SurfacePresenter&) = delete;

  void Present(const Display& display) override {
    if (surface_ == nullptr && !TakeSurface()) return;
    const bool changed = shown_.Changed(display);
    if (changed) Draw(display);
    // An unchanged picture is sent again now and then all the same, in case
    // a window system lost it without saying so.
    constexpr int kResendAfter = 60;
    if (!changed && !wholeWindow_ && ++unchangedRefreshes_ < kResendAfter) return;
    unchangedRefreshes_ = 0;
    const SDL_Rect rect = ToSdl(fit_);
    const int result = wholeWindow_ ? SDL_UpdateWindowSurface(window_)
                                    : SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    wholeWindow_ = false;
    if (result != 0) surface_ = nullptr;
  }

  void WindowChanged() override { surface_ = nullptr; }

 private:
  bool TakeSurface() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return false;
    fit_ = FitPicture(surface_->w, surface_->h);
    SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (surface_->format->BytesPerPixel == 4) {
      scaler_.SetTarget(fit_);
    } else {
      // Not 32 bits a pixel: drawn into a 32-bit picture and blitted.
      staging_ = SDL_CreateRGBSurfaceWithFormat(
          0, std::max(fit_.width, 1), std::max(fit_.height, 1), 32, SDL_PIXELFORMAT_ARGB8888);
      scaler_.SetTarget({0, 0, fit_.width, fit_.height});
    }
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    shown_.Forget();
    wholeWindow_ = true;
    return true;
  }

  void Draw(const Display& display) {
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface_;
    PixelLookup lookup{};
    const Palette& palette = display.CurrentPalette();
    for (std::size_t i = 0; i < lookup.size(); ++i) {
      lookup[i] = SDL_MapRGB(target->format, ExpandComponent(RedOf(palette[i])),
                             ExpandComponent(GreenOf(palette[i])), ExpandComponent(BlueOf(palette[i])));
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    scaler_.Draw(display.PixelBuffer(), lookup, static_cast<std::uint32_t*>(target->pixels),
                 target->pitch / 4);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (staging_ != nullptr) {
      SDL_Rect place = ToSdl(fit_);
      SDL_BlitSurface(staging_, nullptr, surface_, &place);
    }
  }

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's; invalid after a resize
  SDL_Surface* staging_ = nullptr;
  PictureRect fit_;
  PictureScaler scaler_;
  ShownPicture shown_;
  bool wholeWindow_ = false;
  int unchangedRefreshes_ = 0;
};

// SDL's accelerated renderer: the picture is converted into a 640x480
// streaming texture when it changed, and the GPU scales it, nearest
// neighbour, into the picture's rectangle of the drawable.
class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Window* window) : window_(window) {
    scaler_.SetTarget({0, 0, kScreenWidth, kScreenHeight});
  }
  ~RendererPresenter() override { Release(); }
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  bool Start() {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) return false;
    return MakeTexture();
  }

  void Present(const Display& display) override {
    if (renderer_ == nullptr && !Start()) return;
    if (texture_ == nullptr && !MakeTexture()) return;
    if (shown_.Changed(display)) Upload(display);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect place = ToSdl(FitPicture(width, height));
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    SDL_RenderPresent(renderer_);
  }

  void WindowChanged() override {}

  void RendererReset(bool device) override {
    if (device) {
      Release();
    } else {
      shown_.Forget();
    }
  }

 private:
  bool MakeTexture() {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    shown_.Forget();
    return true;
  }

  void Upload(const Display& display) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    scaler_.Draw(display.PixelBuffer(), XrgbLookup(display.CurrentPalette()),
                 static_cast<std::uint32_t*>(pixels), pitch / 4);
    SDL_UnlockTexture(texture_);
  }

  void Release() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  PictureScaler scaler_;
  ShownPicture shown_;
};

std::unique_ptr<Presenter> MakePresenter(SDL_Window* window, PresentPath path) {
  if (path == PresentPath::kRenderer) {
    auto renderer = std::make_unique<RendererPresenter>(window);
    if (renderer->Start()) return renderer;
  }
  // No accelerated renderer after all: the surface works on any window.
  return std::make_unique<SurfacePresenter>(window);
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
SDL_Window* OpenFullScreenWindow(PresentPath path) {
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
    window_ = screensaver_ ? OpenScreensaverWindow(*screensaver_, path_)
                           : OpenFullScreenWindow(path_);
    if (window_ == nullptr) return false;
    if (!screensaver_) {
      SDL_ShowCursor(SDL_DISABLE);
      SDL_StartTextInput();
    }
    presenter_ = MakePresenter(window_, path_);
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
  // Waits on the window's events, never spinning, until `due`.
  void WaitUntil(Clock::time_point due, Keyboard& keyboard) {
    for (;;) {
      ReadEvents(keyboard);
      EndIfSignalled();
      const Clock::time_point now = Clock::now();
      if (now >= due) return;
      const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(due - now);
      if (milliseconds.count() >= 1 && window_ != nullptr) {
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>(milliseconds.count())) == 1) {
          Handle(event, keyboard);
        }
      } else {
        std::this_thread::sleep_until(due);
      }
    }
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

bool IsSoftwareRenderer(std::string_view glRenderer) {
  std::string lower(glRenderer);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // Mesa's llvmpipe, softpipe and swrast; Windows' WARP under WSL.
  for (const char* name :
       {"llvmpipe", "softpipe", "swrast", "software rasterizer", "basic render driver"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

std::unique_ptr<Host> MakeWindowHost() {
  if (!EnvironmentNames("DISPLAY") && !EnvironmentNames("WAYLAND_DISPLAY")) return nullptr;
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
  if (!EnvironmentNames("DISPLAY") && !EnvironmentNames("WAYLAND_DISPLAY")) return nullptr;
  if (!StartVideoPatiently({})) return nullptr;
  SDL_Window* window = width > 0 ? OpenWindow(width, height, 0, path) : OpenFullScreenWindow(path);
  if (window == nullptr) {
    QuitVideo();
    return nullptr;
  }
  std::unique_ptr<Presenter> presenter;
  if (path == PresentPath::kRenderer) {
    auto renderer = std::make_unique<RendererPresenter>(window);
    if (renderer->Start()) presenter = std::move(renderer);
  } else {
    presenter = std::make_unique<SurfacePresenter>(window);
  }
  if (presenter == nullptr) {
    SDL_DestroyWindow(window);
    QuitVideo();
    return nullptr;
  }
  return std::make_unique<OwnWindowPresenter>(window, std::move(presenter));
}

}  // namespace corvantis
