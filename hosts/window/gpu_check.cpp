// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the display's OpenGL runs on a GPU, asked in a child process that
// starts SDL video and makes a hidden OpenGL window.

#include "hosts/window/gpu_check.h"

#include <SDL.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>

#include "hosts/signals.h"
#include "hosts/window/sdl_video.h"
#include "platform/ascii_case.h"

namespace corvantis {

namespace {

using Clock = std::chrono::steady_clock;

// Whether OpenGL here runs on a GPU, asked of a hidden window.
bool OpenGlIsAccelerated() {
  SDL_Window* window = SDL_CreateWindow("", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 16,
                                        16, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
  if (window == nullptr) return false;
  bool accelerated = false;
  if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
    using GetString = const unsigned char* (*)(unsigned int);
    constexpr unsigned int kGlRenderer = 0x1F01;
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* renderer = getString != nullptr ? getString(kGlRenderer) : nullptr;
    if (renderer != nullptr) {
      accelerated = !IsSoftwareRenderer(reinterpret_cast<const char*>(renderer));
    }
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(window);
  return accelerated;
}

}  // namespace

// The child asks SDL and OpenGL and writes one byte of GpuAnswer. The show
// itself thus never loads a software rasterizer, with its threads and
// memory, only to learn that it will not use it, and a driver that hangs or
// crashes cannot take the show with it.
std::unique_ptr<GpuCheck> GpuCheck::Start() {
  int channel[2];
  if (pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  const pid_t child = fork();
  if (child == 0) {
    // Gone with the show, whatever becomes of it; in a process group of its
    // own, so that whatever the libraries start in it goes with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    setpgid(0, 0);
    // Nothing the libraries have to say reaches the show's output.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) {
      dup2(quiet, STDOUT_FILENO);
      dup2(quiet, STDERR_FILENO);
    }
    auto answer = static_cast<char>(GpuAnswer::kNoDisplay);
    if (StartVideoPatiently()) {
      answer = static_cast<char>(OpenGlIsAccelerated() ? GpuAnswer::kAcceleratedOpenGl
                                                       : GpuAnswer::kSoftwareOpenGl);
    }
    [[maybe_unused]] const ssize_t written = write(channel[1], &answer, 1);
    _exit(0);
  }
  close(channel[1]);
  if (child < 0) {
    close(channel[0]);
    return nullptr;
  }
  // Here too, so that the group is there before Finish() may end it,
  // whichever of the two runs first.
  setpgid(child, child);
  return std::unique_ptr<GpuCheck>(new GpuCheck(child, channel[0]));
}

// OpenGL answers within a second even in software; a driver still silent
// after ten is taken as stuck, and the show keeps the surface it has.
constexpr std::chrono::seconds kGiveUpAfter{10};

GpuCheck::GpuCheck(int child, int channel)
    : child_(child), channel_(channel), giveUp_(Clock::now() + kGiveUpAfter) {}

GpuCheck::~GpuCheck() { Finish(); }

void GpuCheck::Finish() {
  if (child_ > 0) {
    // The whole group, while the child, its leader, is not yet reaped and
    // so its number cannot have been given to another group.
    kill(-child_, SIGKILL);
    kill(child_, SIGKILL);
    waitpid(child_, nullptr, 0);
    child_ = 0;
  }
  if (channel_ >= 0) close(channel_);
  channel_ = -1;
}

GpuAnswer GpuCheck::Await() {
  for (;;) {
    if (const std::optional<GpuAnswer> answer = Answer()) return *answer;
    if (PendingEndSignal() != 0) return GpuAnswer::kUnknown;
    pollfd ready{channel_, POLLIN, 0};
    poll(&ready, 1, 100);
  }
}

std::optional<GpuAnswer> GpuCheck::Answer() {
  if (channel_ < 0) return answer_;
  char byte = 0;
  const ssize_t got = read(channel_, &byte, 1);
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
    if (Clock::now() < giveUp_) return std::nullopt;
    answer_ = GpuAnswer::kUnknown;
  } else {
    const auto found = static_cast<GpuAnswer>(byte);
    answer_ = got == 1 && found <= GpuAnswer::kUnknown ? found : GpuAnswer::kUnknown;
  }
  Finish();
  return answer_;
}

bool IsSoftwareRenderer(std::string_view glRenderer) {
  const std::string lower = AsciiLowerCase(glRenderer);
  // Mesa's llvmpipe, softpipe and swrast; Windows' WARP under WSL.
  for (const char* name :
       {"llvmpipe", "softpipe", "swrast", "software rasterizer", "basic render driver"}) {
    if (lower.find(name) != std::string::npos) return true;
  }
  return false;
}

}  // namespace corvantis
