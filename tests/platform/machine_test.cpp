// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/machine.h"

#include <gtest/gtest.h>

#include "hosts/memory_host.h"
#include "platform/fault.h"

namespace corvantis {
namespace {

// Checks how Machine turns drawing, key polls and busy waiting into refreshes of its host.
// MemoryHost counts the refreshes and stands in for the user: keys, and the end of the show, are
// set to come at a numbered refresh. Each test therefore prepares the host before it builds the
// machine, then compares the count with one worked out by hand.
TEST(Machine, DrawingShowsOneRefreshPerPortionOfWork) {
  MemoryHost host;
  host.drawingWorkPerRefresh = 100;
  // The counts below rest on this cost: 16 + 234 = 250 makes two refreshes of 100 and leaves 50,
  // and 16 + 34 = 50 then fills the third.
  static_assert(kDrawingWorkPerOperation == 16);
  Machine machine(host);
  machine.display.SetGraphicsMode();
  // An operation's fixed cost plus 234 pixels: two refreshes, 50 left over.
  machine.display.DrawLine(0, 0, 233, 0, 1);
  EXPECT_EQ(host.Refreshes(), 2);
  machine.display.DrawLine(0, 1, 33, 1, 1);  // 50 more completes the third
  EXPECT_EQ(host.Refreshes(), 3);
}

TEST(Machine, DrawingAtFullSpeedShowsNothingInBetween) {
  MemoryHost host;
  Machine machine(host);
  machine.display.SetGraphicsMode();
  machine.display.DrawBox(0, 0, 639, 479, 3);
  EXPECT_EQ(host.Refreshes(), 0);
}

TEST(Machine, EveryPollShowsOneRefreshAndTenBusyWaitIterationsAnother) {
  MemoryHost host;
  Machine machine(host);
  machine.display.SetGraphicsMode();
  EXPECT_EQ(machine.PollKey(), "");
  EXPECT_EQ(host.Refreshes(), 1);
  for (int i = 0; i < 25; ++i) machine.BusyWaitIteration();
  // The poll gave one and the 25 iterations two more, with five iterations carried over to the
  // next loop.
  EXPECT_EQ(host.Refreshes(), 3);
  for (int i = 0; i < 5; ++i) machine.BusyWaitIteration();
  EXPECT_EQ(host.Refreshes(), 4);
}

TEST(Machine, BusyWaitIterationsTakeNoTimeWhileAPressedKeyWaits) {
  const struct {
    const char* name;
    KeyStroke stroke;
    long refreshes;  // after the poll and 100 iterations
  } cases[] = {
      {"pressed", KeyStroke::kPress, 2},
      {"a held key's repeat", KeyStroke::kRepeat, 11},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    // Typed while the first ten iterations last.
    host.TypeAt(2, "s", c.stroke);
    Machine machine(host);
    machine.display.SetGraphicsMode();
    EXPECT_EQ(machine.PollKey(), "");
    for (int i = 0; i < 100; ++i) machine.BusyWaitIteration();
    EXPECT_EQ(host.Refreshes(), c.refreshes) << c.name;
    EXPECT_EQ(machine.PollKey(), "s") << c.name;
    // Taken: the iterations last their time again.
    for (int i = 0; i < 10; ++i) machine.BusyWaitIteration();
    // One refresh is for the poll that took the key, the other for the ten iterations.
    EXPECT_EQ(host.Refreshes(), c.refreshes + 2) << c.name;
  }
}

TEST(Machine, KeysTypedDuringARefreshArePolledOnePerCall) {
  MemoryHost host;
  host.TypeAt(1, "a");
  host.TypeAt(1, "b");
  Machine machine(host);
  machine.display.SetGraphicsMode();
  // The key arrives during this poll's own refresh, so the refresh has to come before the key is
  // taken.
  EXPECT_EQ(machine.PollKey(), "a");
  EXPECT_EQ(machine.PollKey(), "b");
  EXPECT_EQ(machine.PollKey(), "");
}

TEST(Machine, GraphicsModeFaultsWhereTheHostCannotShowIt) {
  MemoryHost host;
  host.canShowGraphics = false;
  Machine machine(host);
  EXPECT_THROW(machine.display.SetGraphicsMode(), Fault);
  EXPECT_FALSE(machine.display.InGraphicsMode());
}

TEST(Machine, HaltKeepsRefreshingUntilTheHostEndsTheShow) {
  MemoryHost host;
  host.EndAt(50, 143);
  Machine machine(host);
  machine.display.SetGraphicsMode();
  try {
    machine.Halt();
  } catch (const ShowEnded& ended) {
    EXPECT_EQ(ended.status, 143);
  }
  EXPECT_EQ(host.Refreshes(), 50);
}

}  // namespace
}  // namespace corvantis
