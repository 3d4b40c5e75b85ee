// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's cost of one refresh.
//
// WindowScale: the palette conversion and nearest-neighbour scaling of the
// whole picture into a buffer the size of a window surface, the work of a
// full repaint. WindowPass: one pass of the cycling loop, damage only against
// a full repaint. WindowPresent: real presents to a window on each path,
// with the palette ring turning every time as in the cycling loop; it needs
// an X display (DISPLAY set) and reports an error without one. Compare the
// CPU column: with vsync a present's wall time is the wait for the display.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "hosts/picture/picture_damage.h"
#include "hosts/window/tool_window.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

void DrawPattern(Display& display) {
  display.SetGraphicsMode();
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      display.PlotPixel(static_cast<float>(x), static_cast<float>(y), (x / 3 + y / 2) % 16);
    }
  }
}

// One step of a palette cycle, as each pass of the show makes.
void TurnPalette(Display& display, int& step) {
  display.SetPaletteEntry(1 + step % 15, 0);
  step = (step + 1) % 15;
  display.SetPaletteEntry(1 + step % 15, MakePaletteValue(63, 63, 63));
}

void WindowScale(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Display display;
  DrawPattern(display);
  std::vector<std::uint32_t> surface(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
  PictureScaler scaler;
  scaler.SetTarget(FitPicture(width, height));
  int step = 0;
  for (auto _ : state) {
    TurnPalette(display, step);
    scaler.Draw(display.PixelBuffer(), XrgbLookup(display.CurrentPalette()), surface.data(), width);
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  const Rect fit = scaler.Target();
  state.counters["drawn_pixels"] = static_cast<double>(fit.width) * fit.height;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * fit.width * fit.height *
                          4);
}
BENCHMARK(WindowScale)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({1280, 1024})
    ->Args({640, 480})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->Args({500, 400})
    ->Unit(benchmark::kMicrosecond);

// One pass of the cycling loop over the finished picture, as a window
// surface of w x h gets it: `damage` converts only the pixels of the two
// attributes that changed colour and names the tiles that hold them;
// otherwise the whole picture is converted, as a full repaint does.
// sent_pixels and rects: what goes to the X server each pass.
void WindowPass(benchmark::State& state, bool damage) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Display display;
  DrawFinishedPicture(display);
  std::vector<std::uint32_t> surface(static_cast<std::size_t>(width) *
                                     static_cast<std::size_t>(height));
  const Rect fit = FitPicture(width, height);
  PictureUpdater updater;
  updater.SetTarget(fit);
  PictureScaler scaler;
  scaler.SetTarget(fit);
  int lit = kFirstRingAttribute;
  updater.Update(display, XrgbLookup(display.CurrentPalette()), surface.data(), width);
  double sent = 0;
  double rects = 0;
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    const PixelLookup lookup = XrgbLookup(display.CurrentPalette());
    if (damage) {
      const std::vector<Rect>& changed = updater.Update(display, lookup, surface.data(), width);
      for (const Rect& r : changed) sent += static_cast<double>(r.width) * r.height;
      rects += static_cast<double>(changed.size());
    } else {
      scaler.Draw(display.PixelBuffer(), lookup, surface.data(), width);
      sent += static_cast<double>(fit.width) * fit.height;
      rects += 1;
    }
    benchmark::DoNotOptimize(surface.data());
    benchmark::ClobberMemory();
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["sent_pixels"] = sent / passes;
  state.counters["rects"] = rects / passes;
}
BENCHMARK_CAPTURE(WindowPass, damage, true)
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WindowPass, full_repaint, false)
    ->ArgNames({"w", "h"})
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

void WindowPresent(benchmark::State& state, PresentPath path) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no X display: set DISPLAY to measure real presents");
    return;
  }
  // 0 x 0: full screen at the desktop's size.
  const std::unique_ptr<ToolWindow> window =
      OpenToolWindow(path, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  if (window == nullptr) {
    state.SkipWithError("this present path is not available on this display");
    return;
  }
  Display display;
  DrawFinishedPicture(display);
  int lit = kFirstRingAttribute;
  for (int i = 0; i < 10; ++i) window->Present(display);
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    window->Present(display);
  }
}
// The CPU column counts the whole process: llvmpipe renders on threads of its own.
BENCHMARK_CAPTURE(WindowPresent, surface, PresentPath::kSurface)
    ->ArgNames({"w", "h"})
    ->MeasureProcessCPUTime()
    ->Args({0, 0})
    ->Args({640, 480})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(WindowPresent, renderer, PresentPath::kRenderer)
    ->ArgNames({"w", "h"})
    ->MeasureProcessCPUTime()
    ->Args({0, 0})
    ->Args({640, 480})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvantis
