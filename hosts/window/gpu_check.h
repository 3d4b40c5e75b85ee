// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Whether the display's OpenGL runs on a GPU, asked in a child process: the
// answer chooses the window host's present path.

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace corvantis {

// What the child found.
enum class GpuAnswer : unsigned char { kNoDisplay, kSoftwareOpenGl, kAcceleratedOpenGl, kUnknown };

// The question put to a child process: whether the display's OpenGL runs on
// a GPU. Started before this process starts SDL, and answered while the show
// already runs, so that the first frame need not wait for OpenGL.
class GpuCheck {
 public:
  // Nullptr where no child could be started.
  static std::unique_ptr<GpuCheck> Start();
  ~GpuCheck();
  GpuCheck(const GpuCheck&) = delete;
  GpuCheck& operator=(const GpuCheck&) = delete;

  // The answer once it is in, never waiting; kUnknown when the child gave
  // none within ten seconds.
  std::optional<GpuAnswer> Answer();
  // The answer, waiting for it (or for an end signal: kUnknown).
  GpuAnswer Await();

 private:
  GpuCheck(int child, int channel);
  void Finish();

  int child_;
  int channel_;
  std::chrono::steady_clock::time_point giveUp_;
  std::optional<GpuAnswer> answer_;
};

// Whether an OpenGL renderer string (glGetString(GL_RENDERER)) names a
// rasterizer that runs on the CPU, such as Mesa's llvmpipe.
bool IsSoftwareRenderer(std::string_view glRenderer);

}  // namespace corvantis
