// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The pictures window_e2e.py checks the window host's presenters against.
// A known picture in a window on the chosen present path, so that a test
// can compare what reached the X server with what was meant:
//   corvantis_window_picture surface|renderer WIDTH HEIGHT
// Prints "ready" once the picture is up and keeps it up until its standard
// input ends (or a minute has passed); exits 77 where the path is missing.
//   corvantis_window_picture cycle surface|renderer WIDTH HEIGHT STEPS
// The show's finished picture instead, its palette ring stepped STEPS times,
// each step presented as the show presents a pass; then "ready", and each
// line "N" on standard input steps N times more (handling what happened to
// the window meanwhile) and says "ready" again. WIDTH 0: full screen.
//   corvantis_window_picture ring FILE
// Writes what the cycling picture looks like: its 640x480 attributes, then
// for each of the ten steps of a ring turn after STEPS = 10 * k + i steps
// (i = 0..9), its 16 colours as 8-bit red, green and blue.

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/window/tool_window.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

constexpr int kUnavailable = 77;

// The same picture as window_e2e.py expects: every pixel differs from its
// neighbours, and the palette's components use their low bits.
void DrawPattern(Display& display) {
  display.SetGraphicsMode();
  for (int i = 0; i < kAttributeCount; ++i) {
    display.SetPaletteEntry(i, MakePaletteValue((i * 4 + 3) % 64, 63 - 3 * i, (i * 13 + 5) % 64));
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      display.PlotPixel(static_cast<float>(x), static_cast<float>(y),
                        (x * 5 + y * 3 + x / 7) % kAttributeCount);
    }
  }
}

// Keeps the OpenGL drivers the renderer loaded (Mesa's *_dri.so) loaded to
// the end, so that the leak checker can still name them when it reports
// their allocations at exit and tests/lsan.supp can set them aside; unloaded,
// they would be an unknown module, indistinguishable from anything else.
void KeepGraphicsDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) dlopen(std::string(name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        return 0;
      },
      nullptr);
}

bool InputEnded(int waitMilliseconds) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, waitMilliseconds) <= 0) return false;
  char byte = 0;
  return read(STDIN_FILENO, &byte, 1) <= 0 || byte == '\n';
}

int Ring(const char* file) {
  Display display;
  DrawFinishedPicture(display);
  int lit = kFirstRingAttribute;
  // A whole turn first: from then on every step of the ring has been seen.
  for (int i = 0; i < kRingLength; ++i) StepPaletteRing(display, lit);
  std::FILE* out = std::fopen(file, "wb");
  if (out == nullptr) return 1;
  std::fwrite(display.PixelBuffer().data(), 1, display.PixelBuffer().size(), out);
  for (int i = 0; i < kRingLength; ++i) {
    for (const PaletteValue value : display.CurrentPalette()) {
      const unsigned char rgb[] = {ExpandComponent(RedOf(value)), ExpandComponent(GreenOf(value)),
                                   ExpandComponent(BlueOf(value))};
      std::fwrite(rgb, 1, sizeof rgb, out);
    }
    StepPaletteRing(display, lit);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}

// A window presenting on the path named "surface" or "renderer", or
// nothing, having said "unavailable", where that path cannot be had.
std::unique_ptr<ToolWindow> OpenOnPath(std::string_view pathName, int width, int height) {
  const PresentPath path = pathName == "renderer" ? PresentPath::kRenderer : PresentPath::kSurface;
  std::unique_ptr<ToolWindow> window = OpenToolWindow(path, width, height);
  if (window == nullptr) {
    std::puts("unavailable");
    return nullptr;
  }
  KeepGraphicsDriversLoaded();
  return window;
}

int Cycle(std::string_view pathName, int width, int height, long steps) {
  const std::unique_ptr<ToolWindow> window = OpenOnPath(pathName, width, height);
  if (window == nullptr) return kUnavailable;
  Display display;
  DrawFinishedPicture(display);
  int lit = kFirstRingAttribute;
  window->Present(display);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  for (;;) {
    for (long i = 0; i < steps; ++i) {
      StepPaletteRing(display, lit);
      window->Present(display);
    }
    std::puts("ready");
    std::fflush(stdout);
    // Presenting the unchanged picture meanwhile, as the show does.
    std::string line;
    while (std::chrono::steady_clock::now() < end) {
      pollfd input{STDIN_FILENO, POLLIN, 0};
      if (poll(&input, 1, 16) > 0) {
        char byte = 0;
        if (read(STDIN_FILENO, &byte, 1) <= 0) return 0;
        if (byte == '\n') break;
        line += byte;
      }
      window->Present(display);
    }
    if (std::chrono::steady_clock::now() >= end) return 0;
    steps = std::atol(line.c_str());
  }
}

int Run(std::string_view pathName, int width, int height) {
  const std::unique_ptr<ToolWindow> window = OpenOnPath(pathName, width, height);
  if (window == nullptr) return kUnavailable;
  Display display;
  DrawPattern(display);
  for (int i = 0; i < 5; ++i) window->Present(display);
  std::puts("ready");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!InputEnded(50) && std::chrono::steady_clock::now() < end) window->Present(display);
  return 0;
}

}  // namespace
}  // namespace corvantis

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "ring") return corvantis::Ring(argv[2]);
  if (argc == 6 && std::string_view(argv[1]) == "cycle") {
    return corvantis::Cycle(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atol(argv[5]));
  }
  if (argc != 4) {
    std::fputs("usage: corvantis_window_picture surface|renderer WIDTH HEIGHT\n", stderr);
    return 2;
  }
  return corvantis::Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
}
