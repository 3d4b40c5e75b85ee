// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host's own timing: a held key's repeat, and the waits that
// have no deadline where nothing but the compositor's frames is due.

#include "hosts/wayland/wayland_key_repeat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace corvantis {
namespace {

using std::chrono::milliseconds;
using Clock = KeyRepeat::Clock;

// The times at which `repeat` gives a key between `from` and `to`, looking
// every `step`, as a wait that wakes at those times would.
std::vector<long> RepeatTimes(KeyRepeat& repeat, Clock::time_point start, long to, long step) {
  std::vector<long> times;
  for (long at = 0; at <= to; at += step) {
    while (repeat.Take(start + milliseconds(at))) times.push_back(at);
  }
  return times;
}

TEST(KeyRepeat, AfterTheDelayAtTheRate) {
  KeyRepeat repeat;
  repeat.SetRate(25, 600);  // every 40 ms after 600 ms
  const Clock::time_point start{};
  repeat.Pressed(30, start);
  ASSERT_TRUE(repeat.Due());
  EXPECT_EQ(*repeat.Due(), start + milliseconds(600));
  EXPECT_EQ(RepeatTimes(repeat, start, 720, 1), (std::vector<long>{600, 640, 680, 720}));
}

TEST(KeyRepeat, ALateLookGivesOneRepeatAndNoBurst) {
  KeyRepeat repeat;
  repeat.SetRate(50, 100);  // every 20 ms after 100 ms
  const Clock::time_point start{};
  repeat.Pressed(30, start);
  // A second without a look, then looks every 10 ms: one repeat at once,
  // then the rate from there.
  EXPECT_EQ(RepeatTimes(repeat, start + milliseconds(1000), 50, 10),
            (std::vector<long>{0, 20, 40}));
}

TEST(KeyRepeat, StopsWhenTheKeyGoesUpOrTheRateIsZero) {
  KeyRepeat repeat;
  repeat.SetRate(25, 600);
  const Clock::time_point start{};
  repeat.Pressed(30, start);
  repeat.Released(31);  // another key: the repeat goes on
  EXPECT_TRUE(repeat.Due());
  repeat.Released(30);
  EXPECT_FALSE(repeat.Due());
  EXPECT_FALSE(repeat.Take(start + milliseconds(5000)));

  repeat.SetRate(0, 600);  // the compositor turned repeating off
  repeat.Pressed(30, start);
  EXPECT_FALSE(repeat.Due());
}

TEST(PollTimeout, NoDeadlineWaitsForTheCompositorAloneAndADeadlineIsNeverEarly) {
  const Clock::time_point now{};
  // Nothing due (a hidden window waiting for its frame callback): no timeout,
  // so the wait costs nothing until the compositor speaks.
  EXPECT_EQ(PollTimeout(std::nullopt, now), -1);
  EXPECT_EQ(PollTimeout(now - milliseconds(5), now), 0);
  EXPECT_EQ(PollTimeout(now + milliseconds(40), now), 40);
  EXPECT_EQ(PollTimeout(now + std::chrono::microseconds(40100), now), 41);
}

}  // namespace
}  // namespace corvantis
