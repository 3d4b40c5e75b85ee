// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/timespec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <ostream>

namespace corvantis {
namespace {

using std::chrono::nanoseconds;

struct DurationCase {
  long long nanoseconds;
  long long seconds;
  long long nanosecondsLeft;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const DurationCase& c, std::ostream* out) { *out << c.nanoseconds << " ns"; }

class ToTimespecTest : public testing::TestWithParam<DurationCase> {};

TEST_P(ToTimespecTest, SplitsIntoSecondsAndNanoseconds) {
  const timespec result = ToTimespec(nanoseconds(GetParam().nanoseconds));
  EXPECT_EQ(result.tv_sec, GetParam().seconds);
  EXPECT_EQ(result.tv_nsec, GetParam().nanosecondsLeft);
}

INSTANTIATE_TEST_SUITE_P(Durations, ToTimespecTest,
                         testing::Values(DurationCase{0, 0, 0}, DurationCase{1, 0, 1},
                                         DurationCase{999'999'999, 0, 999'999'999},
                                         DurationCase{1'000'000'000, 1, 0},
                                         DurationCase{2'500'000'000, 2, 500'000'000},
                                         // One already over waits not at all.
                                         DurationCase{-1, 0, 0},
                                         DurationCase{-3'000'000'000, 0, 0}));

TEST(ToTimespec, TakesMilliseconds) {
  const timespec result = ToTimespec(std::chrono::milliseconds(1750));
  EXPECT_EQ(result.tv_sec, 1);
  EXPECT_EQ(result.tv_nsec, 750'000'000);
}

long long Nanoseconds(const timespec& at) {
  return static_cast<long long>(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
}

// The deadline lies `duration` after a reading of the clock taken during the
// call: no earlier than one before it, no later than one after it. Just
// under a second carries into the seconds whenever the clock is past its
// first nanosecond.
class TimespecAfterTest : public testing::TestWithParam<long long> {};

TEST_P(TimespecAfterTest, IsTheDurationAfterTheClocksTime) {
  timespec before{};
  clock_gettime(CLOCK_MONOTONIC, &before);
  const timespec deadline = TimespecAfter(CLOCK_MONOTONIC, nanoseconds(GetParam()));
  timespec after{};
  clock_gettime(CLOCK_MONOTONIC, &after);
  EXPECT_GE(deadline.tv_nsec, 0);
  EXPECT_LT(deadline.tv_nsec, 1'000'000'000);
  EXPECT_GE(Nanoseconds(deadline), Nanoseconds(before) + GetParam());
  EXPECT_LE(Nanoseconds(deadline), Nanoseconds(after) + GetParam());
}

INSTANTIATE_TEST_SUITE_P(Durations, TimespecAfterTest,
                         testing::Values(0LL, 750'000'000LL, 999'999'999LL, 3'250'000'000LL));

}  // namespace
}  // namespace corvantis
