// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"
#include "show/cycle_palette.h"
#include "show/driver.h"
#include "show/palette_table.h"

namespace corvantis {

// The finished picture, as the cycling loop starts with it, drawn straight
// into `display` for tests and benchmarks of what shows it.
inline void DrawFinishedPicture(Display& display) {
  display.SetGraphicsMode();
  Generator numbers;
  DrawPicture(display, numbers);
}

// One pass of the cycling loop: the lit attribute goes dark, the next lights.
inline void StepPaletteRing(Display& display, int& lit) {
  display.SetPaletteEntry(lit, 0);
  lit = lit % kRingLength + kFirstRingAttribute;
  display.SetPaletteEntry(lit, kWhite);
}

}  // namespace corvantis
