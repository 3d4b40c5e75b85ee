// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host's cost of one pass of the cycling loop in a buffer of
// w x h: WaylandPass brings the next of two buffers up to date (the
// compositor keeps the one shown until the next commit replaces it, so the
// two take turns), copying from the one shown what changed since, and
// declares the damage; full_repaint converts the whole picture each time.
// damage_pixels and rects: what the compositor is told to copy each pass;
// changed_pixels: the buffer pixels a pass changes (those of the two
// attributes recoloured); damage_per_changed: the one over the other, what
// a compositor that copies every damaged pixel takes in for nothing.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "hosts/wayland/wayland_buffers.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// How many of the picture's pixels have `attribute`.
long PixelsOf(const Display& display, int attribute) {
  const Pixels& pixels = display.PixelBuffer();
  return static_cast<long>(std::count_if(pixels.begin(), pixels.end(), [&](std::uint8_t pixel) {
    return (pixel & 0x0FU) == static_cast<unsigned>(attribute);
  }));
}

// The attribute a pass lights after `lit`, as StepPaletteRing does.
int NextInRing(int lit) { return lit % kRingLength + kFirstRingAttribute; }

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
  double changed = 0;
  const int factor = FitPicture(width, height).width / kScreenWidth;
  std::array<long, kAttributeCount> counts{};
  for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
    counts[static_cast<std::size_t>(attribute)] = PixelsOf(display, attribute);
  }
  for (auto _ : state) {
    changed += static_cast<double>(counts[static_cast<std::size_t>(lit)] +
                                   counts[static_cast<std::size_t>(NextInRing(lit))]) *
               factor * factor;
    StepPaletteRing(display, lit);
    turn = 1 - turn;
    const PixelLookup lookup = XrgbLookup(display.CurrentPalette());
    if (damage) {
      const std::vector<Rect> sent =
          DamageBands(buffers.Update(numbers[turn], display, lookup), kMostDamageRects);
      for (const Rect& r : sent) damaged += static_cast<double>(r.width) * r.height;
      rects += static_cast<double>(sent.size());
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
  state.counters["changed_pixels"] = changed / passes;
  state.counters["damage_per_changed"] = damaged / changed;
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
