// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/backdrop.h"

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr int kDotCount = 300;
constexpr float kXRange = 639;
constexpr float kYRange = 479;

}  // namespace

void DrawBackdrop(Display& display, Generator& numbers) {
  for (int dot = 1; dot <= kDotCount; ++dot) {
    // x is always drawn before y: the phase takes the generator's values in pairs.
    const float x = ToSingle(double{numbers.Random()} * kXRange);
    const float y = ToSingle(double{numbers.Random()} * kYRange);
    display.PlotPixel(x, y, kDotAttribute);
  }
}

}  // namespace corvantis
