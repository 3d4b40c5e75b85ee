// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <benchmark/benchmark.h>

#include <memory>

#include "hosts/web/web_screen.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// A pass of the palette ring with WebGL: what changed is the palette alone,
// found by comparing every row of the picture.
void BM_Pass_WhatChanged(benchmark::State& state) {
  Display display;
  DrawFinishedPicture(display);
  ShownDisplay shown;
  shown.Update(display);
  int lit = kFirstRingAttribute;
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    benchmark::DoNotOptimize(shown.Update(display));
  }
}

// The same pass on a 2D canvas: the two attributes' pixels converted into
// the RGBA copy as well.
void BM_Pass_Canvas2dConversion(benchmark::State& state) {
  Display display;
  DrawFinishedPicture(display);
  ShownDisplay shown;
  auto picture = std::make_unique<RgbaPicture>();
  picture->Apply(display, shown.Update(display));
  int lit = kFirstRingAttribute;
  for (auto _ : state) {
    StepPaletteRing(display, lit);
    benchmark::DoNotOptimize(picture->Apply(display, shown.Update(display)));
  }
}

// The whole picture converted, as the first present and any lost copy cost.
void BM_WholePicture_Canvas2dConversion(benchmark::State& state) {
  Display display;
  DrawFinishedPicture(display);
  auto picture = std::make_unique<RgbaPicture>();
  for (auto _ : state) {
    ShownDisplay shown;
    benchmark::DoNotOptimize(picture->Apply(display, shown.Update(display)));
  }
}

BENCHMARK(BM_Pass_WhatChanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Pass_Canvas2dConversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WholePicture_Canvas2dConversion)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvantis
