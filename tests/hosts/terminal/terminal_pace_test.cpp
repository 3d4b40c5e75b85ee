#include "hosts/terminal/terminal_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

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
// frames before: no time is taken from them.
TEST(TerminalPace, NoTimeFromAnswersOwedBefore) {
  TerminalPace pace;
  pace.Sent(At(0));
  EXPECT_FALSE(pace.CanTime());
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
