// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host's frames, without a terminal: the painter renders the
// finished picture into bytes as the host would write them.

#include <benchmark/benchmark.h>
#include <chafa.h>

#include <algorithm>
#include <ctime>
#include <string>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_profile.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "scene/picture_roles.h"
#include "show/driver.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

constexpr TerminalSize kPane{160, 50, 0, 0};

// libchafa works on threads of its own, which the benchmark's CPU time of
// its one thread does not see: the process's CPU time does.
double ProcessCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void Report(benchmark::State& state, double cpuSeconds, double bytes) {
  const auto passes = static_cast<double>(state.iterations());
  state.counters["process_cpu_ms_per_pass"] = cpuSeconds * 1e3 / passes;
  state.counters["bytes_per_pass"] = bytes / passes;
}

// -1: as many threads as libchafa likes; 1: none besides the caller.
void SetThreads(benchmark::State& state) { chafa_set_n_threads(static_cast<int>(state.range(0))); }

// The running show: after a few turns of the ring every look of the cells
// is known; each iteration is one pass. The CPU time and bytes of them all.
struct PassCost {
  double cpuSeconds = 0;
  double bytes = 0;
};
PassCost MeasureSteadyPasses(benchmark::State& state, Display& display, TerminalPainter& painter) {
  std::string bytes;
  int lit = kFirstRingAttribute;
  for (int pass = 0; pass < 30; ++pass) {
    StepPaletteRing(display, lit);
    bytes.clear();
    painter.Paint(display, bytes);
  }
  double sent = 0;
  const double start = ProcessCpuSeconds();
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    bytes.clear();
    painter.Paint(display, bytes);
    sent += static_cast<double>(bytes.size());
    benchmark::DoNotOptimize(bytes.data());
  }
  return {ProcessCpuSeconds() - start, sent};
}

// The running show: the palette ring has turned before, every look of the
// cells is known, a pass sends only the cells that changed.
void BM_CellsDiffedPass(benchmark::State& state) {
  SetThreads(state);
  Display display;
  DrawFinishedPicture(display);
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  const PassCost cost = MeasureSteadyPasses(state, display, painter);
  Report(state, cost.cpuSeconds, cost.bytes);
}
BENCHMARK(BM_CellsDiffedPass)->Arg(-1)->Arg(1)->Unit(benchmark::kMicrosecond);

// The first turn of the ring: the changed cells have not looked like this
// before and go through libchafa.
void BM_CellsDiffedFirstTurnPass(benchmark::State& state) {
  SetThreads(state);
  Display display;
  DrawFinishedPicture(display);
  double sent = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TerminalPainter painter(TerminalGraphics::kCells, kPane);
    std::string bytes;
    painter.Paint(display, bytes);
    int lit = kFirstRingAttribute;
    Display stepped;
    DrawFinishedPicture(stepped);
    for (int a = 1; a <= 10; ++a) stepped.SetPaletteEntry(a, a == 1 ? kWhite : 0);
    painter.Paint(stepped, bytes);
    bytes.clear();
    state.ResumeTiming();
    const double start = ProcessCpuSeconds();
    StepPaletteRing(stepped, lit);
    painter.Paint(stepped, bytes);
    cpu += ProcessCpuSeconds() - start;
    sent += static_cast<double>(bytes.size());
  }
  Report(state, cpu, sent);
}
BENCHMARK(BM_CellsDiffedFirstTurnPass)->Arg(-1)->Arg(1)->Unit(benchmark::kMicrosecond);

// Every cell again, through libchafa, as after a resize.
void BM_CellsFullRepaint(benchmark::State& state) {
  SetThreads(state);
  Display display;
  DrawFinishedPicture(display);
  for (int a = 1; a <= 10; ++a) display.SetPaletteEntry(a, a == 3 ? kWhite : 0);
  TerminalPainter painter(TerminalGraphics::kCells, kPane);
  std::string bytes;
  double sent = 0;
  const double start = ProcessCpuSeconds();
  for (auto _ : state) {
    state.PauseTiming();
    TerminalPainter fresh(TerminalGraphics::kCells, kPane);
    bytes.clear();
    state.ResumeTiming();
    fresh.Paint(display, bytes);
    sent += static_cast<double>(bytes.size());
  }
  Report(state, ProcessCpuSeconds() - start, sent);
}
BENCHMARK(BM_CellsFullRepaint)->Arg(-1)->Arg(1)->Unit(benchmark::kMillisecond);

// A pass of the running show as the terminal host makes it, with libchafa
// on the host's one thread: palette mode (two palette entries), coloured
// cells (the cells that changed), sixel (the step's image made before) and
// kitty (the step's frame made current), at 160x50 and 400x120 cells of
// 7x14 pixels. Once the ring has turned, so that every look the cells have
// is known and every step's image made.
void BM_SteadyPass(benchmark::State& state) {
  chafa_set_n_threads(1);
  const auto graphics = static_cast<TerminalGraphics>(state.range(0));
  const int columns = static_cast<int>(state.range(1));
  const int rows = static_cast<int>(state.range(2));
  Display display;
  DrawFinishedPicture(display);
  TerminalPainter painter(graphics, {columns, rows, columns * 7, rows * 14});
  const PassCost cost = MeasureSteadyPasses(state, display, painter);
  Report(state, cost.cpuSeconds, cost.bytes);
  // What the show costs at 60 passes a second.
  state.counters["core_s_per_s_at_60Hz"] =
      cost.cpuSeconds * 60 / static_cast<double>(state.iterations());
  state.counters["bytes_per_s_at_60Hz"] = cost.bytes * 60 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SteadyPass)
    ->ArgNames({"graphics", "columns", "rows"})
    ->ArgsProduct(
        {{static_cast<int>(TerminalGraphics::kPalette), static_cast<int>(TerminalGraphics::kCells),
          static_cast<int>(TerminalGraphics::kSixel), static_cast<int>(TerminalGraphics::kKitty)},
         {160},
         {50}})
    ->ArgsProduct(
        {{static_cast<int>(TerminalGraphics::kPalette), static_cast<int>(TerminalGraphics::kCells),
          static_cast<int>(TerminalGraphics::kSixel), static_cast<int>(TerminalGraphics::kKitty)},
         {400},
         {120}})
    ->Unit(benchmark::kMicrosecond);

// A pass on the Linux console, as TERM=linux gets it: its two colours set
// and the cells that show them sent again (a console in a framebuffer
// recolours nothing it has drawn), in the characters all its fonts have;
// at 800x600 and 1920x1080 pixels in an 8x16 font.
void BM_ConsolePass(benchmark::State& state) {
  chafa_set_n_threads(1);
  const int columns = static_cast<int>(state.range(0));
  const int rows = static_cast<int>(state.range(1));
  char term[] = "TERM=linux";
  char* environment[] = {term, nullptr};
  const TerminalProfile profile(TerminalReplies{}, environment);
  Display display;
  DrawFinishedPicture(display);
  const TerminalSize size{columns, rows, 0, 0};
  TerminalPainter painter(ChooseGraphics(profile.Abilities(), size), size, profile.Info(),
                          profile.Depth(), profile.Characters());
  const PassCost cost = MeasureSteadyPasses(state, display, painter);
  Report(state, cost.cpuSeconds, cost.bytes);
  state.counters["bytes_per_s_at_60Hz"] = cost.bytes * 60 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ConsolePass)
    ->ArgNames({"columns", "rows"})
    ->Args({100, 37})
    ->Args({240, 67})
    ->Unit(benchmark::kMicrosecond);

// What each pass of the pixel modes cost before the picture's images were
// kept: the whole image made afresh, as sixels or as kitty's compressed
// RGB, the palette ring standing.
void BM_PixelWholeImage(benchmark::State& state) {
  chafa_set_n_threads(1);
  const auto graphics = static_cast<TerminalGraphics>(state.range(0));
  Display display;
  DrawFinishedPicture(display);
  for (int a = kFirstRingAttribute; a <= kLastRingAttribute; ++a)
    display.SetPaletteEntry(a, a == kFirstRingAttribute + 2 ? kWhite : 0);
  const TerminalSize size{160, 50, 160 * 7, 50 * 14};
  double sent = 0;
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TerminalPainter painter(graphics, size);
    std::string bytes;
    state.ResumeTiming();
    const double start = ProcessCpuSeconds();
    painter.Paint(display, bytes);
    cpu += ProcessCpuSeconds() - start;
    sent += static_cast<double>(bytes.size());
  }
  Report(state, cpu, sent);
}
BENCHMARK(BM_PixelWholeImage)
    ->Arg(static_cast<int>(TerminalGraphics::kSixel))
    ->Arg(static_cast<int>(TerminalGraphics::kKitty))
    ->Unit(benchmark::kMillisecond);

// The build-up as the show makes it at a real screen's pace, each refresh
// painted as the terminal host paints it, at 160x50 cells of 7x14 pixels:
// the bytes and the painter's CPU time of a refresh until the ring begins.
// Kitty sends only the part of the image that changed; the others what
// their mode sends for changed pixels.
void BM_BuildUpRefresh(benchmark::State& state) {
  chafa_set_n_threads(1);
  const auto graphics = static_cast<TerminalGraphics>(state.range(0));
  double sent = 0;
  double cpu = 0;
  long refreshes = 0;
  for (auto _ : state) {
    MemoryHost host;
    host.drawingWorkPerRefresh = kDrawingWorkPerRefresh;
    TerminalPainter painter(graphics, {160, 50, 160 * 7, 50 * 14});
    std::string bytes;
    host.onRefresh = [&](const Display& display, long refresh) {
      // The ring's first pass ends the build-up.
      if (display.PaletteWrites() > 8) {
        host.TypeAt(refresh + 1, "q");
        return;
      }
      if (!display.InGraphicsMode()) return;
      bytes.clear();
      const double start = ProcessCpuSeconds();
      painter.Paint(display, bytes);
      cpu += ProcessCpuSeconds() - start;
      sent += static_cast<double>(bytes.size());
      ++refreshes;
    };
    Machine machine(host);
    MemoryConsole console(false);
    RunShow(machine, console);
  }
  const auto perRefresh = static_cast<double>(std::max(refreshes, 1L));
  state.counters["refreshes"] =
      static_cast<double>(refreshes) / static_cast<double>(state.iterations());
  state.counters["bytes_per_refresh"] = sent / perRefresh;
  state.counters["process_cpu_ms_per_refresh"] = cpu * 1e3 / perRefresh;
  state.counters["bytes_per_s_at_60Hz"] = sent * 60 / perRefresh;
}
BENCHMARK(BM_BuildUpRefresh)
    ->Arg(static_cast<int>(TerminalGraphics::kPalette))
    ->Arg(static_cast<int>(TerminalGraphics::kCells))
    ->Arg(static_cast<int>(TerminalGraphics::kSixel))
    ->Arg(static_cast<int>(TerminalGraphics::kKitty))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// A pass in pixels once the picture stands, in cells of 10x20 that hold the
// 640x480 picture exactly, libchafa on as many threads as it likes.
void BM_PixelPass(benchmark::State& state) {
  chafa_set_n_threads(-1);
  const auto graphics = static_cast<TerminalGraphics>(state.range(0));
  Display display;
  DrawFinishedPicture(display);
  TerminalPainter painter(graphics, {100, 40, 1000, 800});
  const PassCost cost = MeasureSteadyPasses(state, display, painter);
  Report(state, cost.cpuSeconds, cost.bytes);
}
BENCHMARK(BM_PixelPass)
    ->Arg(static_cast<int>(TerminalGraphics::kSixel))
    ->Arg(static_cast<int>(TerminalGraphics::kKitty))
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvantis
