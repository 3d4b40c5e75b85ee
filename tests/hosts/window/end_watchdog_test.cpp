// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/end_watchdog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "hosts/signals.h"

namespace corvantis {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kGrace{100};
// Well past the grace: what a process still does then, the watchdog let it.
constexpr milliseconds kWellAfter{600};
constexpr int kEndedByItself = 7;

// Stands for a show stuck in a call that an end signal does not end (a
// read from an X server that never answers).
[[noreturn]] void WaitForGood() {
  for (;;) pause();
}

class EndWatchdogTest : public testing::Test {
 protected:
  // The watchdog is a thread: the death tests' children start afresh.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(EndWatchdogTest, EndsAShowStuckAfterAnEndSignalWith128PlusItsNumber) {
  for (const int number : kEndSignals) {
    EXPECT_EXIT(
        {
          InstallEndSignals();
          EndWatchdog watchdog(kGrace);
          raise(number);
          WaitForGood();
        },
        testing::ExitedWithCode(128 + number), "")
        << number;
  }
}

TEST_F(EndWatchdogTest, CountsASignalNotedBeforeItWasArmed) {
  EXPECT_EXIT(
      {
        InstallEndSignals();
        raise(SIGHUP);
        EndWatchdog watchdog(kGrace);
        WaitForGood();
      },
      testing::ExitedWithCode(128 + SIGHUP), "");
}

// A show that ends by itself within the grace, and whatever comes after the
// window host (the terminal host, restoring a terminal that stopped
// reading), keep the process.
TEST_F(EndWatchdogTest, DisarmedInTimeItLeavesTheProcessAlone) {
  EXPECT_EXIT(
      {
        InstallEndSignals();
        {
          EndWatchdog watchdog(kGrace);
          raise(SIGTERM);
        }
        std::this_thread::sleep_for(kWellAfter);
        _exit(kEndedByItself);
      },
      testing::ExitedWithCode(kEndedByItself), "");
}

TEST_F(EndWatchdogTest, WithoutAnEndSignalItDoesNothing) {
  EXPECT_EXIT(
      {
        InstallEndSignals();
        EndWatchdog watchdog(kGrace);
        std::this_thread::sleep_for(kWellAfter);
        _exit(kEndedByItself);
      },
      testing::ExitedWithCode(kEndedByItself), "");
}

}  // namespace
}  // namespace corvantis
