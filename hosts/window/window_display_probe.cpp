// The look at the display: which SDL video driver reaches the desktop, and
// whether its OpenGL runs on a GPU, asked in a child process.

#include "hosts/window/window_display_probe.h"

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

#include "hosts/signals.h"
#include "hosts/window/window_host.h"

namespace corvantis {

namespace {

using Clock = std::chrono::steady_clock;

bool EnvironmentNames(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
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

}  // namespace

bool DesktopNamed() { return EnvironmentNames("DISPLAY") || EnvironmentNames("WAYLAND_DISPLAY"); }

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

// SDL's video drivers for the desktops the environment names: X11 for
// DISPLAY, Wayland for WAYLAND_DISPLAY. Wayland's driver, tried without a
// WAYLAND_DISPLAY, complains on stderr.
std::string DesktopDrivers() {
  std::string drivers;
  if (EnvironmentNames("DISPLAY")) drivers = "x11";
  if (EnvironmentNames("WAYLAND_DISPLAY")) drivers += drivers.empty() ? "wayland" : ",wayland";
  return drivers;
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
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver.empty() ? DesktopDrivers().c_str() : driver.c_str());
    if (StartVideo()) return true;
  }
  return false;
}

// The child asks SDL and OpenGL and writes one byte of Probe. The show
// itself thus never loads a software rasterizer, with its threads and
// memory, only to learn that it will not use it, and a driver that hangs or
// crashes cannot take the show with it.
std::unique_ptr<DisplayProbe> DisplayProbe::Start() {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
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
    auto answer = static_cast<char>(Probe::kNoDisplay);
    if (StartVideoPatiently({})) {
      answer = static_cast<char>(OpenGlIsAccelerated() ? Probe::kAcceleratedOpenGl
                                                       : Probe::kSoftwareOpenGl);
    }
    [[maybe_unused]] const ssize_t written = write(channel[1], &answer, 1);
    _exit(0);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return nullptr;
  }
  return std::unique_ptr<DisplayProbe>(new DisplayProbe(child, channel[0]));
}

DisplayProbe::DisplayProbe(int child, int channel)
    : child_(child), channel_(channel), giveUp_(Clock::now() + std::chrono::seconds(10)) {}

DisplayProbe::~DisplayProbe() { Finish(); }

void DisplayProbe::Finish() {
  if (child_ > 0) {
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = 0;
  }
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
}

Probe DisplayProbe::Await() {
  for (;;) {
    if (const std::optional<Probe> answer = Answer()) return *answer;
    if (PendingEndSignal() != 0) return Probe::kUnknown;
    pollfd ready{channel_, POLLIN, 0};
    poll(&ready, 1, 100);
  }
}

std::optional<Probe> DisplayProbe::Answer() {
  if (channel_ < 0) return answer_;
  char byte = 0;
  const ssize_t got = read(channel_, &byte, 1);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    if (Clock::now() < giveUp_) return std::nullopt;
    answer_ = Probe::kUnknown;
  } else {
    const auto found = static_cast<Probe>(byte);
    answer_ = got == 1 && found <= Probe::kUnknown ? found : Probe::kUnknown;
  }
  Finish();
  return answer_;
}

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

}  // namespace corvantis
