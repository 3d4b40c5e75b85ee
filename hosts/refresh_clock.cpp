// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/refresh_clock.h"

namespace corvantis {

RefreshClock::Clock::duration RefreshClock::VsyncBlockAt(int hertz) {
  if (hertz <= 0) hertz = 60;
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(0.25 / hertz));
}

std::optional<RefreshClock::Clock::time_point> RefreshClock::AfterPresent(Clock::time_point start,
                                                                          Clock::time_point end) {
  if (end - start >= vsyncBlock_) {
    // The display set the pace; the clock takes over from here if it stops.
    due_ = end;
    return std::nullopt;
  }
  Clock::time_point next = due_ ? *due_ + kPeriod : end + kPeriod;
  if (end - next > kPeriod) next = end + kPeriod;
  due_ = next;
  return next;
}

}  // namespace corvantis
