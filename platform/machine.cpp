/*
 * Turns key polls, busy-wait iterations and drawn pixels into host refreshes.
 */
#include "platform/machine.h"

namespace corvantis {

std::string Machine::PollKey() {
  host_.Refresh(display, keyboard_);
  return keyboard_.Take();
}

void Machine::BusyWaitIteration() {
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
