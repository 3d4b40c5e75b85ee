// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/refresh_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace corvantis {
namespace {

using Clock = RefreshClock::Clock;
using std::chrono::nanoseconds;

constexpr long long kP = std::chrono::duration_cast<nanoseconds>(RefreshClock::kPeriod).count();
constexpr long long kMs = 1'000'000;
constexpr long long kVsyncBlock = 4 * kMs;
constexpr long long kNoWait = -1;

// One present, from `start` to `end`, and when the next refresh is due
// (kNoWait: at once, the present waited for vsync); nanoseconds on a clock
// that starts at an arbitrary point.
struct Present {
  long long start;
  long long end;
  long long due;
};

struct PacingCase {
  const char* name;
  std::vector<Present> presents;
};

class RefreshClockTest : public testing::TestWithParam<PacingCase> {};

TEST_P(RefreshClockTest, DueTimes) {
  const Clock::time_point origin = Clock::now();
  const auto at = [&](long long ns) {
    return origin + std::chrono::duration_cast<Clock::duration>(nanoseconds(ns));
  };
  RefreshClock pacer(std::chrono::duration_cast<Clock::duration>(nanoseconds(kVsyncBlock)));
  int number = 0;
  for (const Present& p : GetParam().presents) {
    ++number;
    const std::optional<Clock::time_point> due = pacer.AfterPresent(at(p.start), at(p.end));
    if (p.due == kNoWait) {
      EXPECT_FALSE(due.has_value()) << "present " << number;
    } else {
      ASSERT_TRUE(due.has_value()) << "present " << number;
      EXPECT_EQ((*due - origin).count(),
                std::chrono::duration_cast<Clock::duration>(nanoseconds(p.due)).count())
          << "present " << number;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RefreshClockTest,
    testing::Values(
        // Without vsync the first refresh lasts a period from its present.
        PacingCase{"FirstRefreshLastsAPeriod", {{0, kMs, kMs + kP}}},
        // Later ones are due a period after the one before, however late the
        // wake-up and however long the present: no drift.
        PacingCase{"DeadlinesDoNotDrift",
                   {{0, kMs, kMs + kP},
                    {kMs + kP + kMs / 2, kMs + kP + 3 * kMs, kMs + 2 * kP},
                    {kMs + 2 * kP, kMs + 2 * kP + kMs, kMs + 3 * kP}}},
        // Less than a period late: the next one is due at once, on the old beat.
        PacingCase{
            "CatchesUpOneLateRefresh",
            {{0, 0, kP}, {kP, kP, 2 * kP}, {3 * kP + kP / 2, 3 * kP + kP / 2 + kMs, 3 * kP}}},
        // More than a period late: the beat restarts, no burst to catch up.
        PacingCase{
            "RestartsAfterAStall",
            {{0, 0, kP}, {kP, kP, 2 * kP}, {5 * kP, 5 * kP, 6 * kP}, {6 * kP, 6 * kP, 7 * kP}}},
        // A present slow enough to look like vsync: the next refresh is due
        // at once, then the clock goes on from there.
        PacingCase{"SlowPresent", {{0, 0, kP}, {kP, 4 * kP, kNoWait}, {4 * kP, 4 * kP, 5 * kP}}},
        // A present that blocked waited for vsync: no wait of its own.
        PacingCase{"VsyncSetsThePace", {{0, kVsyncBlock, kNoWait}, {kP, kP + kP - kMs, kNoWait}}},
        // When vsync stops blocking (a hidden window, say) the clock takes
        // over from the last blocked present.
        PacingCase{"ClockTakesOverWhenVsyncStops",
                   {{0, 10 * kMs, kNoWait},
                    {10 * kMs, 10 * kMs + kMs / 10, 10 * kMs + kP},
                    {10 * kMs + kP, 10 * kMs + kP, 10 * kMs + 2 * kP}}},
        // Just under the vsync block is an ordinary present.
        PacingCase{"ShortPresentIsNotVsync", {{0, kVsyncBlock - 1, kVsyncBlock - 1 + kP}}}),
    [](const testing::TestParamInfo<PacingCase>& param) { return param.param.name; });

}  // namespace
}  // namespace corvantis
