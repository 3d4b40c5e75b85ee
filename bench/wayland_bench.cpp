// The Wayland host's cost of one pass of the cycling loop in a buffer of
// w x h: WaylandPass brings the next of two buffers up to date (the
// compositor keeps the one shown until the next commit replaces it, so the
// two take turns), copying from the one shown what changed since, and
// declares the damage; full_repaint converts the whole picture each time.
// damage_pixels and rects: what the compositor is told to copy each pass.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "hosts/wayland/wayland_buffers.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

void WaylandPass(benchmark::State& state, bool damage) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  Display display;
  DrawFinishedPicture(display);
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint32_t> first(size);
  std::vector<std::uint32_t> second(size);
  PictureBuffers buffers;
  buffers.SetSize({width, height});
  const int numbers[2] = {buffers.Add(first.data()), buffers.Add(second.data())};
  PictureScaler scaler;
  scaler.SetTarget(FitPicture(width, height));
  int lit = kFirstRingAttribute;
  int turn = 0;
  buffers.Update(numbers[turn], display, XrgbLookup(display.CurrentPalette()));
  double damaged = 0;
  double rects = 0;
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    turn = 1 - turn;
    const PixelLookup lookup = XrgbLookup(display.CurrentPalette());
    if (damage) {
      const std::vector<Rect> changed =
          DamageBands(buffers.Update(numbers[turn], display, lookup), kMostDamageRects);
      for (const Rect& r : changed) damaged += static_cast<double>(r.width) * r.height;
      rects += static_cast<double>(changed.size());
    } else {
      scaler.Draw(display.PixelBuffer(), lookup, turn == 0 ? first.data() : second.data(), width);
      damaged += static_cast<double>(width) * height;
      rects += 1;
    }
    benchmark::DoNotOptimize(first.data());
    benchmark::DoNotOptimize(second.data());
    benchmark::ClobberMemory();
  }
  const auto passes = static_cast<double>(state.iterations());
  state.counters["damage_pixels"] = damaged / passes;
  state.counters["rects"] = rects / passes;
}
BENCHMARK_CAPTURE(WaylandPass, damage, true)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WaylandPass, full_repaint, false)
    ->ArgNames({"w", "h"})
    ->Args({1920, 1080})
    ->Args({2560, 1440})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvantis
