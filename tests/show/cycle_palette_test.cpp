// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/cycle_palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "hosts/memory_host.h"
#include "platform/machine.h"
#include "scene/picture_roles.h"

namespace corvantis {
namespace {

// Runs the cycling loop on `host` until Q or until `refreshes` refreshes have
// been shown; true after Q.
bool RunLoop(MemoryHost& host, long refreshes) {
  Machine machine(host);
  host.EndAt(refreshes, -1);
  machine.display.SetGraphicsMode();
  try {
    CyclePalette(machine);
    return true;
  } catch (const ShowEnded&) {
    return false;
  }
}

// The one white attribute of the ring in a refresh, 0 if none or several.
int LitAttribute(const MemoryHost::Frame& frame) {
  int lit = 0;
  for (int attribute = kFirstRingAttribute; attribute <= kLastRingAttribute; ++attribute) {
    if (frame.palette[static_cast<std::size_t>(attribute)] == kWhite) {
      if (lit != 0) return 0;
      lit = attribute;
    }
  }
  return lit;
}

// How many refreshes each pass was shown for, in order.
std::vector<int> PassLengths(const MemoryHost& host) {
  std::vector<int> lengths;
  int previous = -1;
  for (const auto& frame : host.Frames()) {
    const int lit = LitAttribute(frame);
    if (lit == previous) {
      ++lengths.back();
    } else {
      lengths.push_back(1);
    }
    previous = lit;
  }
  return lengths;
}

TEST(CyclePalette, EveryRefreshShowsTheNextAttributeOfTheRingAtFullSpeed) {
  MemoryHost host;
  EXPECT_FALSE(RunLoop(host, 300));
  ASSERT_EQ(host.Refreshes(), 300);
  for (long i = 0; i < host.Refreshes(); ++i) {
    const auto& palette = host.Frames()[static_cast<std::size_t>(i)].palette;
    // The first pass lights the second attribute of the ring.
    const auto expected = static_cast<std::size_t>((i + 1) % kRingLength + kFirstRingAttribute);
    EXPECT_EQ(palette[expected], kWhite) << "refresh " << i + 1;
    // The attribute lit before is already black: no refresh shows half a pass.
    const std::size_t before = expected == kFirstRingAttribute ? kLastRingAttribute : expected - 1;
    EXPECT_EQ(palette[before], 0U) << "refresh " << i + 1;
  }
}

TEST(CyclePalette, ExactlyOneAttributeIsWhiteFromTheNinthPassOn) {
  MemoryHost host;
  RunLoop(host, 40);
  for (std::size_t i = 8; i < host.Frames().size(); ++i) {
    EXPECT_NE(LitAttribute(host.Frames()[i]), 0) << "refresh " << i + 1;
    for (int attribute = kFirstRingAttribute; attribute <= kLastRingAttribute; ++attribute) {
      const PaletteValue value = host.Frames()[i].palette[static_cast<std::size_t>(attribute)];
      EXPECT_TRUE(value == 0 || value == kWhite);
    }
  }
  // Before the ring first reaches them, attributes keep their earlier colours.
  EXPECT_EQ(host.Frames()[0].palette[5], kDefaultPalette[5]);
}

TEST(CyclePalette, OtherAttributesNeverChange) {
  MemoryHost host;
  RunLoop(host, 100);
  for (const auto& frame : host.Frames()) {
    for (const std::size_t attribute : {0U, 11U, 12U, 13U, 14U, 15U}) {
      EXPECT_EQ(frame.palette[attribute], kDefaultPalette[attribute]) << attribute;
    }
  }
}

TEST(CyclePalette, EachSlowerKeyAddsOneRefreshPerPassAndFasterTakesOneAway) {
  const struct {
    const char* name;
    std::vector<std::string> keys;  // one a pass, from the fifth refresh on
    int passLength;                 // refreshes per pass afterwards
  } cases[] = {
      {"no key", {}, 1},
      {"S", {"S"}, 2},
      {"s lower case", {"s"}, 2},
      {"S S S F", {"S", "S", "S", "F"}, 3},
      {"F at 0 stays at 0", {"F", "F"}, 1},
      {"S then F back to 0", {"S", "f"}, 1},
      {"S five times", {"S", "S", "S", "S", "S"}, 6},
      {"other keys ignored", {"x", "\x03", std::string(2, '\0'), std::string("\0;", 2), "SS"}, 1},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    long at = 5;
    for (const auto& key : c.keys) host.TypeAt(at++, key);
    RunLoop(host, 400);
    const std::vector<int> lengths = PassLengths(host);
    ASSERT_GT(lengths.size(), 10U) << c.name;
    // The last full passes, after every key was read.
    for (std::size_t i = lengths.size() - 6; i + 1 < lengths.size(); ++i) {
      EXPECT_EQ(lengths[i], c.passLength) << c.name << ", pass " << i + 1;
    }
  }
}

TEST(CyclePalette, KeysTypedAtOnceAreReadOnePerPass) {
  // Three S pressed together are read in three successive passes. A pass
  // whose wait finds a pressed key waiting has it cut short: the first two
  // last one refresh each, the third its three refreshes more.
  MemoryHost host;
  for (int i = 0; i < 3; ++i) host.TypeAt(3, "S");
  RunLoop(host, 60);
  const std::vector<int> lengths = PassLengths(host);
  ASSERT_GE(lengths.size(), 7U);
  EXPECT_EQ(lengths[2], 1);
  EXPECT_EQ(lengths[3], 1);
  EXPECT_EQ(lengths[4], 4);
  EXPECT_EQ(lengths[5], 4);
}

// The refreshes at which the keyboard repeats a key pressed at `pressed` and
// let go at `released`: after 600 ms, then every 40 ms, at 60 refreshes a
// second.
std::vector<long> RepeatRefreshes(long pressed, long released) {
  std::vector<long> refreshes;
  for (long ms = 600; pressed + ms * 60 / 1000 < released; ms += 40) {
    refreshes.push_back(pressed + ms * 60 / 1000);
  }
  return refreshes;
}

// `count` refreshes `apart` refreshes apart, from `first` on.
std::vector<long> Refreshes(long first, int count, long apart) {
  std::vector<long> refreshes;
  for (int i = 0; i < count; ++i) refreshes.push_back(first + i * apart);
  return refreshes;
}

TEST(CyclePalette, QEndsTheLoopAtOnceWhateverCameBefore) {
  constexpr long kQAt = 700;
  const struct {
    const char* name;
    std::vector<long> slowerPresses;
    std::vector<long> slowerRepeats;
    // The slowest pass, in refreshes: each S read makes a pass one refresh
    // longer, and a held key's repeats come one at a time, as fast as the
    // loop takes them, not all of them.
    int slowestPass;
  } cases[] = {
      {"S held for ten seconds", {5}, RepeatRefreshes(5, 605), 35},
      {"S pressed forty times, one every other refresh", Refreshes(5, 40, 2), {}, 41},
      {"S pressed forty times together", Refreshes(5, 40, 0), {}, 41},
  };
  for (const auto& c : cases) {
    MemoryHost host;
    for (const long at : c.slowerPresses) host.TypeAt(at, "s");
    for (const long at : c.slowerRepeats) host.TypeAt(at, "s", KeyStroke::kRepeat);
    host.TypeAt(kQAt, "q");
    EXPECT_TRUE(RunLoop(host, kQAt + 60)) << c.name;
    // The pass the Q came in ends at once, and the next one takes it, or
    // the one after, where a repeat of S still waited before it.
    EXPECT_LE(host.Refreshes(), kQAt + 2) << c.name;
    const std::vector<int> lengths = PassLengths(host);
    EXPECT_EQ(*std::max_element(lengths.begin(), lengths.end()), c.slowestPass) << c.name;
  }
}

TEST(CyclePalette, QEndsTheLoopAndGivesTheTextDisplayBack) {
  for (const char* quit : {"Q", "q"}) {
    MemoryHost host;
    host.TypeAt(7, quit);
    EXPECT_TRUE(RunLoop(host, 100)) << quit;
    EXPECT_EQ(host.Refreshes(), 7) << quit;
    EXPECT_EQ(host.CloseCount(), 1) << quit;
    EXPECT_FALSE(host.Showing());
  }
}

}  // namespace
}  // namespace corvantis
