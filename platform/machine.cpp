// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine.h"

namespace corvantis {

std::string Machine::PollKey() {
  host_.Refresh(display, keyboard_);
  return keyboard_.Take();
}

void Machine::BusyWaitIteration() {
  // A key pressed while the loop waits cuts the wait short: the iterations
  // left take no time, and the loop takes the key at its next poll however
  // long its wait. A held key's repeats do not: they come as fast as the
  // loop takes keys and would keep it from slowing down.
  if (keyboard_.PressWaiting()) return;
  if (++busyWaitIterations_ < kBusyWaitIterationsPerRefresh) return;
  busyWaitIterations_ = 0;
  host_.Refresh(display, keyboard_);
}

void Machine::Halt() {
  for (;;) host_.Refresh(display, keyboard_);
}

void Machine::Drawn(int pixels) {
  const int perRefresh = host_.DrawingWorkPerRefresh();
  if (perRefresh <= 0) return;
  pendingWork_ += kDrawingWorkPerOperation + pixels;
  // The remainder carries over: from zero, at 600 a refresh, 307200 pixels add 307216, so 512
  // refreshes run and 16 stay pending.
  while (pendingWork_ >= perRefresh) {
    pendingWork_ -= perRefresh;
    host_.Refresh(display, keyboard_);
  }
}

}  // namespace corvantis
