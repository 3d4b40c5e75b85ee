// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "platform/console.h"
#include "platform/machine.h"

namespace corvantis {
namespace {

// Runs the whole show against an in-memory host and console: each test queues keys at chosen
// refreshes, calls RunShow, then checks the status, the console text and what was shown. Where a
// test needs the picture itself, its onRefresh callback reads the display's pixels while the run
// is still going on.
TEST(RunShow, EndsWithStatusZeroAfterQAndGivesTheScreenBack) {
  MemoryHost host;
  host.TypeAt(12, "q");
  // Ends the run at refresh 1000 if the Q is never taken, so a broken loop fails the test instead
  // of hanging it.
  host.EndAt(1000, -1);
  Machine machine(host);
  MemoryConsole console(true);
  EXPECT_EQ(RunShow(machine, console), 0);
  EXPECT_EQ(host.Refreshes(), 12);
  EXPECT_EQ(host.OpenCount(), 1);
  EXPECT_EQ(host.CloseCount(), 1);
  EXPECT_EQ(console.Text(), "");
}

TEST(RunShow, DrawsThePictureBeforeTheFirstPassIsShown) {
  MemoryHost host;
  // With Q typed at the first refresh, the callback below sees only the finished picture.
  host.TypeAt(1, "Q");
  int lit = 0;
  host.onRefresh = [&](const Display& display, long) {
    for (const auto p : display.PixelBuffer()) lit += p != 0 ? 1 : 0;
  };
  Machine machine(host);
  MemoryConsole console(false);
  EXPECT_EQ(RunShow(machine, console), 0);
  EXPECT_GT(lit, 40000);
  // 600 values for the dots and 420 for the streaks, none after.
  EXPECT_EQ(machine.numbers.Drawn(), 1020);
}

// At the pace of a real screen, the picture builds up over three to five
// seconds of 60 refreshes, and even the quick star dots span several.
TEST(RunShow, ThePictureBuildsUpOverSeveralSecondsOfRefreshes) {
  MemoryHost host;
  // This makes the drawing take up refreshes; without it the first refresh comes only after the
  // picture is complete. The Q typed at refresh 1 then waits until the loop reads keys.
  host.drawingWorkPerRefresh = kDrawingWorkPerRefresh;
  host.TypeAt(1, "Q");
  long drawingRefreshes = 0;
  long dotRefreshes = 0;
  host.onRefresh = [&](const Display& display, long) {
    // Loading the table accounts for eight palette writes, so a ninth means cycling has started.
    if (display.PaletteWrites() > 8) return;  // the loop has begun
    ++drawingRefreshes;
    int dots = 0;
    for (const auto p : display.PixelBuffer()) dots += p == 14 ? 1 : 0;
    // Counts refreshes that show the dots partly drawn: none yet, or 290 pixels and more, do not
    // count.
    if (dots > 0 && dots < 290) ++dotRefreshes;
  };
  host.EndAt(100000, -1);
  Machine machine(host);
  MemoryConsole console(false);
  EXPECT_EQ(RunShow(machine, console), 0);
  EXPECT_GE(drawingRefreshes, 3 * 60);
  EXPECT_LE(drawingRefreshes, 5 * 60);
  EXPECT_GE(dotRefreshes, 5);
}

TEST(RunShow, ADisplayThatCannotShowTheModeEndsWith255AfterThePrompt) {
  const struct {
    bool interactive;
    std::string text;
    int keysAwaited;
  } cases[] = {
      {true,
       "Illegal function call in SetGraphicsMode (show/driver.cpp, step 1)\n"
       "Hit any key to return to system",
       1},
      {false, "Illegal function call in SetGraphicsMode (show/driver.cpp, step 1)\n", 0},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    host.canShowGraphics = false;
    Machine machine(host);
    MemoryConsole console(c.interactive);
    EXPECT_EQ(RunShow(machine, console), 255);
    EXPECT_EQ(console.Text(), c.text);
    EXPECT_EQ(console.KeysAwaited(), c.keysAwaited);
    // The failure comes before anything is drawn, so no refresh may have been shown.
    EXPECT_EQ(host.Refreshes(), 0);
  }
}

TEST(RunShow, IsTheSameOnEveryRun) {
  std::vector<Pixels> pictures;
  for (int run = 0; run < 2; ++run) {
    MemoryHost host;
    host.TypeAt(1, "Q");
    host.onRefresh = [&](const Display& display, long) {
      // Stores a copy, since the machine and its display are gone when the run's scope ends.
      pictures.push_back(display.PixelBuffer());
    };
    Machine machine(host);
    MemoryConsole console(false);
    RunShow(machine, console);
  }
  ASSERT_EQ(pictures.size(), 2U);
  EXPECT_EQ(pictures[0], pictures[1]);
}

}  // namespace
}  // namespace corvantis
