// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Durations as the waits of the C library take them (ppoll's timeout,
// sem_clockwait's deadline): a timespec, whole seconds and the nanoseconds
// beyond them.

#include <chrono>
#include <ctime>

namespace corvantis {

inline constexpr long kNanosecondsPerSecond = 1'000'000'000;

// `duration` as a timespec; one already over (negative) as zero, no wait.
inline timespec ToTimespec(std::chrono::nanoseconds duration) {
  const long long nanoseconds = duration.count() > 0 ? duration.count() : 0;
  timespec result{};
  result.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
  result.tv_nsec = static_cast<long>(nanoseconds % kNanosecondsPerSecond);
  return result;
}

// The time `duration` from now on `clock` (CLOCK_MONOTONIC), for a wait
// until a deadline.
inline timespec TimespecAfter(clockid_t clock, std::chrono::nanoseconds duration) {
  timespec at{};
  clock_gettime(clock, &at);
  const timespec wait = ToTimespec(duration);
  at.tv_sec += wait.tv_sec;
  at.tv_nsec += wait.tv_nsec;
  if (at.tv_nsec >= kNanosecondsPerSecond) {
    at.tv_sec += 1;
    at.tv_nsec -= kNanosecondsPerSecond;
  }
  return at;
}

}  // namespace corvantis
