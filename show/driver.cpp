// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/driver.h"

#include <string>

#include "platform/console.h"
#include "platform/fault.h"
#include "platform/machine.h"
#include "scene/backdrop.h"
#include "scene/banner.h"
#include "scene/frame.h"
#include "scene/streaks.h"
#include "show/cycle_palette.h"
#include "show/palette_table.h"

namespace corvantis {

namespace {

constexpr int kEarlyFaultStatus = 255;

// A fault before the fault policy is in force ends the program: its message
// and where it happened, then, on a console someone sits at, the prompt and
// one key.
int EndWithEarlyFault(const Fault& fault, int step, Console& console) {
  console.WriteLine(std::string(fault.Text()) + " in " + fault.Operation() +
                    " (show/driver.cpp, step " + std::to_string(step) + ")");
  if (console.Interactive()) {
    console.Write("Hit any key to return to system");
    console.WaitForKey();
  }
  return kEarlyFaultStatus;
}

}  // namespace

void DrawPicture(Display& display, Generator& numbers) {
  LoadPalette(display);
  DrawBackdrop(display, numbers);
  DrawStreaks(display, numbers);
  DrawBanner(display);
  DrawFrame(display);
}

int RunShow(Machine& machine, Console& console) {
  Display& display = machine.display;
  int step = 1;
  try {
    display.SetGraphicsMode();
    step = 2;
    display.ClearScreen();
  } catch (const Fault& fault) {
    return EndWithEarlyFault(fault, step, console);
  }

  // From here on every fault is trapped: the picture stays as it is and
  // nothing is written over it.
  try {
    DrawPicture(display, machine.numbers);
    CyclePalette(machine);
  } catch (const Fault&) {
    machine.Halt();
  }
  return 0;
}

}  // namespace corvantis
