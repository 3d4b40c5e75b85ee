// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_pace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hosts/refresh_clock.h"

namespace corvantis {
namespace {

using std::chrono::milliseconds;
using Clock = TerminalPace::Clock;

const Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1);

Clock::time_point At(int ms) { return kStart + milliseconds(ms); }

TEST(TerminalPace, AFrameWaitsForTheAnswersBeforeIt) {
  TerminalPace pace;
  EXPECT_TRUE(pace.Ready(At(0)));
  pace.Sent(At(0));
  EXPECT_FALSE(pace.Ready(At(16)));
  pace.Sent(At(17));  // the host only sends when ready; two owed now
  EXPECT_EQ(pace.AnswersOwed(), 2);
  EXPECT_EQ(pace.OwedUntil(), At(1017));
  pace.Answered(1, At(40));
  EXPECT_FALSE(pace.Ready(At(40)));
  pace.Answered(1, At(41));
  EXPECT_TRUE(pace.Ready(At(41)));
  EXPECT_EQ(pace.AnswersOwed(), 0);
  EXPECT_EQ(pace.OwedUntil(), std::nullopt);
}

// A terminal that stops answering (it never did, or an answer was lost):
// after kAnswerWait nothing is owed, and the clock alone paces the frames
// until an answer comes again.
TEST(TerminalPace, ATerminalThatDoesNotAnswerIsPacedByTheClock) {
  const int wait = static_cast<int>(TerminalPace::kAnswerWait.count());
  TerminalPace pace;
  pace.Sent(At(0));
  EXPECT_EQ(pace.OwedUntil(), At(wait));
  EXPECT_FALSE(pace.Ready(At(wait - 1)));
  EXPECT_TRUE(pace.Ready(At(wait)));
  for (int frame = 1; frame <= 5; ++frame) {
    pace.Sent(At(wait + 16 * frame));
    EXPECT_TRUE(pace.Ready(At(wait + 16 * frame + 1)));
    EXPECT_EQ(pace.AnswersOwed(), 0);
    EXPECT_EQ(pace.OwedUntil(), std::nullopt);
  }
  // It answers again: the frames wait for it once more, counted afresh
  // (an answer beyond what was asked is none).
  pace.Answered(7, At(wait + 100));
  EXPECT_TRUE(pace.Ready(At(wait + 100)));
  pace.Sent(At(wait + 101));
  EXPECT_FALSE(pace.Ready(At(wait + 117)));
  pace.Answered(1, At(wait + 120));
  EXPECT_TRUE(pace.Ready(At(wait + 120)));
}

// A timed frame: the time between its two answers is the terminal's,
// whatever the link's round trip before the first.
TEST(TerminalPace, ATimedFrameTakesTheTimeBetweenItsAnswers) {
  for (const int link : {0, 150, 600}) {
    TerminalPace pace;
    ASSERT_TRUE(pace.CanTime());
    pace.Sent(At(0), true);
    EXPECT_FALSE(pace.CanTime());
    pace.Answered(1, At(link));
    EXPECT_EQ(pace.TakeFrameTime(), std::nullopt);
    EXPECT_FALSE(pace.Ready(At(link)));
    pace.Answered(1, At(link + 20));
    EXPECT_EQ(pace.TakeFrameTime(), milliseconds(20)) << link;
    EXPECT_EQ(pace.TakeFrameTime(), std::nullopt);
    EXPECT_TRUE(pace.Ready(At(link + 20)));
    // Both answers in one read: less than the read tells apart.
    pace.Sent(At(link + 40), true);
    pace.Answered(2, At(link + 41 + link));
    EXPECT_EQ(pace.TakeFrameTime(), Clock::duration::zero());
  }
}

// The answers of a frame sent after the wait ran out may be those of the
// frames before: no time is taken from them. (Frames in flight whose
// answers are known to be theirs do not stop a timed one.)
TEST(TerminalPace, NoTimeFromAnswersOwedBefore) {
  TerminalPace pace;
  pace.Sent(At(0));
  EXPECT_TRUE(pace.CanTime());
  ASSERT_FALSE(pace.Ready(At(999)));
  ASSERT_TRUE(pace.Ready(At(1000)));
  EXPECT_FALSE(pace.CanTime());
  pace.Sent(At(1000));
  pace.Answered(1, At(1100));  // the first frame's, late
  pace.Answered(1, At(1101));
  EXPECT_EQ(pace.TakeFrameTime(), std::nullopt);
  EXPECT_TRUE(pace.CanTime());
}

// The start's answer, late: the first frames do not wait for it, but it
// is the first answer to come, and none of theirs.
TEST(TerminalPace, TheStartsLateAnswerComesFirst) {
  TerminalPace pace;
  pace.StartUnanswered(At(0));
  EXPECT_TRUE(pace.Ready(At(0)));
  EXPECT_FALSE(pace.CanTime());
  pace.Sent(At(1));
  EXPECT_EQ(pace.AnswersOwed(), 2);
  EXPECT_EQ(pace.OwedUntil(), At(1001));
  pace.Answered(1, At(150));  // the start's
  EXPECT_FALSE(pace.Ready(At(150)));
  pace.Answered(1, At(152));
  EXPECT_TRUE(pace.Ready(At(152)));
  EXPECT_TRUE(pace.CanTime());
  // One that never comes holds nothing up, and is owed only as long as
  // any answer is.
  TerminalPace silent;
  silent.StartUnanswered(At(0));
  EXPECT_EQ(silent.OwedUntil(), At(1000));
  silent.Sent(At(10));
  EXPECT_EQ(silent.OwedUntil(), At(1010));
  EXPECT_TRUE(silent.Ready(At(1010)));
  EXPECT_EQ(silent.OwedUntil(), At(1000));
}

TEST(TerminalPace, AStopForgetsWhatWasOwed) {
  TerminalPace pace;
  pace.Sent(At(0), true);
  pace.Answered(1, At(5));
  pace.Forget();
  EXPECT_TRUE(pace.Ready(At(6)));
  EXPECT_TRUE(pace.CanTime());
  EXPECT_EQ(pace.OwedUntil(), std::nullopt);
  pace.Answered(1, At(7));
  EXPECT_EQ(pace.TakeFrameTime(), std::nullopt);
}

// The show's refreshes against a terminal at the end of a link: each frame
// reaches it half a round trip after it went, waits for those before, takes
// the terminal `terminalMs` (the query before a timed frame is answered
// when the terminal comes to it), and its answers come back half a round
// trip later. A silent terminal answers nothing.
struct LinkCase {
  const char* name;
  double roundTripMs;
  double terminalMs;
  bool silent;
  double leastFramesASecond;
  double mostFramesASecond;
  std::size_t mostInFlight;
};

void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class TerminalPaceLink : public testing::TestWithParam<LinkCase> {};

TEST_P(TerminalPaceLink, FramesInFlightFillTheLinkNotTheTerminal) {
  const LinkCase& c = GetParam();
  using Duration = Clock::duration;
  const auto ms = [](double m) {
    return std::chrono::duration_cast<Duration>(std::chrono::duration<double, std::milli>(m));
  };
  const Duration half = ms(c.roundTripMs / 2);
  const Duration work = ms(c.terminalMs);
  TerminalPace pace;
  std::vector<Clock::time_point> answers;  // in the order they come
  Clock::time_point busyUntil = kStart;
  const Duration period = RefreshClock::kPeriod;
  int sent = 0;
  std::size_t mostInFlight = 0;
  std::vector<Clock::time_point> frameAnswers;
  std::size_t next = 0;
  const int warmUp = 180, counted = 240;  // refreshes: 3 s, then 4 s
  for (int tick = 0; tick < warmUp + counted; ++tick) {
    const Clock::time_point now = kStart + tick * period;
    for (; next < answers.size() && answers[next] <= now; ++next) {
      pace.Answered(1, answers[next]);
    }
    if (!pace.Ready(now)) continue;
    const bool timed = pace.TimeWanted();
    pace.Sent(now, timed, 100);
    if (c.silent) {
      sent += tick >= warmUp ? 1 : 0;
      continue;
    }
    const Clock::time_point start = std::max(now + half, busyUntil);
    busyUntil = start + work;
    if (timed) answers.push_back(start + half);
    answers.push_back(busyUntil + half);
    frameAnswers.push_back(busyUntil + half);
    if (tick >= warmUp) {
      ++sent;
      const auto unanswered = std::count_if(frameAnswers.begin(), frameAnswers.end(),
                                            [now](Clock::time_point t) { return t > now; });
      mostInFlight = std::max(mostInFlight, static_cast<std::size_t>(unanswered));
    }
  }
  const double perSecond =
      static_cast<double>(sent) / (counted * std::chrono::duration<double>(period).count());
  EXPECT_GE(perSecond, c.leastFramesASecond);
  EXPECT_LE(perSecond, c.mostFramesASecond);
  EXPECT_LE(mostInFlight, c.mostInFlight);
  // What the terminal still has to do stays small.
  EXPECT_LE(static_cast<double>(mostInFlight) * c.terminalMs,
            std::max<double>(TerminalPace::kWorkInFlight.count(), c.terminalMs));
}

const LinkCase kLinkCases[] = {
    {"near_and_fast", 0.5, 1, false, 58, 61, 1},
    // Through a 150 ms link a fast terminal still gets the refresh rate.
    {"far_and_fast", 150, 1, false, 55, 61, 11},
    {"far_and_a_little_slow", 150, 6, false, 45, 61, 8},
    // A terminal that takes a refresh or more for a frame (xterm maximised)
    // gets one in flight, near or far.
    {"near_and_slow", 0.5, 16, false, 50, 61, 1},
    {"near_and_slower", 0.5, 40, false, 20, 26, 1},
    {"far_and_slow", 150, 12, false, 5, 7, 1},
    // One that never answers gets the clock's pace.
    {"silent", 150, 1, true, 59, 61, 0},
};
std::string LinkName(const testing::TestParamInfo<LinkCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Links, TerminalPaceLink, testing::ValuesIn(kLinkCases), LinkName);

// With several frames in flight, every answer owed is counted and awaited
// until kAnswerWait after the last query.
TEST(TerminalPace, FramesInFlightAreAllOwed) {
  TerminalPace pace;
  // A timed frame and an untimed one give a 150 ms round trip and a fast
  // terminal.
  pace.Sent(At(0), true);
  pace.Answered(1, At(150));
  pace.Answered(1, At(151));
  pace.Sent(At(160));
  pace.Answered(1, At(311));
  ASSERT_EQ(pace.TerminalTime(), milliseconds(1));
  ASSERT_EQ(pace.RoundTrip(), milliseconds(150));
  EXPECT_EQ(pace.FramesAllowed(), 10u);
  for (int frame = 0; frame < 10; ++frame) {
    ASSERT_TRUE(pace.Ready(At(320 + frame)));
    pace.Sent(At(320 + frame), frame == 0);
  }
  EXPECT_FALSE(pace.Ready(At(400)));
  EXPECT_EQ(pace.AnswersOwed(), 11);
  EXPECT_EQ(pace.OwedUntil(), At(329 + 1000));
  pace.Answered(4, At(470));
  EXPECT_EQ(pace.AnswersOwed(), 7);
  EXPECT_TRUE(pace.Ready(At(470)));
  pace.Answered(7, At(480));
  EXPECT_EQ(pace.AnswersOwed(), 0);
  EXPECT_EQ(pace.OwedUntil(), std::nullopt);
}

// What the trial makes of the terminal's times for a palette step, then
// for a pass in cells: the mode it switches to after each kSamples.
struct TrialCase {
  const char* name;
  int paletteStepMs;
  int cellsPassMs;  // -1: never tried
  std::vector<std::optional<TerminalGraphics>> switches;
};

void PrintTo(const TrialCase& c, std::ostream* os) { *os << c.name; }

class CostTrialTest : public testing::TestWithParam<TrialCase> {};

TEST_P(CostTrialTest, SwitchesByTheMedianOfEachMode) {
  const TrialCase& c = GetParam();
  CostTrial trial(TerminalGraphics::kPalette);
  std::vector<std::optional<TerminalGraphics>> switches;
  for (const int ms : {c.paletteStepMs, c.cellsPassMs}) {
    if (!trial.Wanted()) break;
    for (std::size_t i = 0; i < CostTrial::kSamples; ++i) {
      // A few far off either way change nothing.
      const int sample = i == 0 ? ms * 10 : i == 1 ? 0 : ms;
      const std::optional<TerminalGraphics> next = trial.Timed(milliseconds(sample));
      if (i + 1 < CostTrial::kSamples) {
        ASSERT_EQ(next, std::nullopt) << i;
      } else {
        switches.push_back(next);
      }
    }
  }
  EXPECT_EQ(switches, c.switches);
  EXPECT_FALSE(trial.Wanted());
}

const TrialCase kTrialCases[] = {
    // xterm at 80x24: 2.6 ms a step. Palette mode stays, untried.
    {"cheap_palette_stays", 3, -1, {std::nullopt}},
    {"palette_at_the_limit_stays", 8, -1, {std::nullopt}},
    // xterm at 239x71: 20 ms a step, 1.6 ms a pass in cells.
    {"costly_palette_gives_way_to_cheaper_cells", 20, 2, {TerminalGraphics::kCells, std::nullopt}},
    {"cells_no_cheaper_give_palette_back",
     20,
     25,
     {TerminalGraphics::kCells, TerminalGraphics::kPalette}},
};
std::string TrialName(const testing::TestParamInfo<TrialCase>& param) { return param.param.name; }

INSTANTIATE_TEST_SUITE_P(Trials, CostTrialTest, testing::ValuesIn(kTrialCases), TrialName);

TEST(CostTrial, OnlyPaletteModeIsTried) {
  for (const TerminalGraphics graphics :
       {TerminalGraphics::kCells, TerminalGraphics::kSixel, TerminalGraphics::kKitty}) {
    CostTrial trial(graphics);
    EXPECT_FALSE(trial.Wanted());
    EXPECT_EQ(trial.Timed(milliseconds(100)), std::nullopt);
  }
}

}  // namespace
}  // namespace corvantis
