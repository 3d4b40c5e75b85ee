// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/cycle_palette.h"

#include <string>

#include "platform/ascii_case.h"
#include "platform/display.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr std::int64_t kBlack = 0;
// The busy-wait iterations one S adds and one F takes away: the machine
// makes this many last one refresh.
constexpr float kDelayStep = 10;
static_assert(kDelayStep == kBusyWaitIterationsPerRefresh);

}  // namespace

void CyclePalette(Machine& machine) {
  Display& display = machine.display;
  float attr = kFirstRingAttribute;
  float delay = 0;
  for (;;) {
    display.SetPaletteEntry(RoundToInt(attr), kBlack);
    attr = attr + 1;
    if (attr > kLastRingAttribute) attr = kFirstRingAttribute;
    display.SetPaletteEntry(RoundToInt(attr), kWhite);

    // Only the letters a to z change.
    const std::string key = AsciiUpperCase(machine.PollKey());
    if (key == "F") {
      delay = delay - kDelayStep;
      if (delay < 0) delay = 0;
    }
    if (key == "S") delay = delay + kDelayStep;
    if (key == "Q") {
      display.RestoreTextMode();
      return;
    }

    const float limit = delay;
    for (float i = 1; i <= limit; i = i + 1) machine.BusyWaitIteration();
  }
}

}  // namespace corvantis
