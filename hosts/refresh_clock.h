// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <optional>

namespace corvantis {

// When a host's next refresh is due. A present that blocked for a good part
// of a display refresh waited for vsync, and the next refresh is due at
// once; otherwise refreshes follow a steady 60 Hz clock, each one period
// after the one before, restarting from now when more than a period late so
// that a stall never turns into a burst.
class RefreshClock {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr Clock::duration kPeriod =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  // For a screen that never waits for vsync itself.
  static constexpr Clock::duration kNoVsync = Clock::duration::max();

  // `vsyncBlock`: a present taking at least this long waited for vsync.
  explicit RefreshClock(Clock::duration vsyncBlock = kNoVsync) : vsyncBlock_(vsyncBlock) {}

  // The part of a refresh at `hertz` that a present must block for to count
  // as a wait for vsync: a quarter, far more than any present takes.
  static Clock::duration VsyncBlockAt(int hertz);

  // After a present from `start` to `end`: the time to wait until, or
  // nothing when the present itself waited.
  std::optional<Clock::time_point> AfterPresent(Clock::time_point start, Clock::time_point end);

 private:
  Clock::duration vsyncBlock_;
  std::optional<Clock::time_point> due_;
};

}  // namespace corvantis
