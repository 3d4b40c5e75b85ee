// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyboard.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace corvantis {
namespace {

TEST(Keyboard, KeysComeOutInTheOrderTyped) {
  Keyboard keyboard;
  EXPECT_EQ(keyboard.Take(), "");
  keyboard.Type("s");
  keyboard.Type(ExtendedKey(0x3B));
  keyboard.Type(BreakKey());
  EXPECT_EQ(keyboard.Take(), "s");
  // The length is explicit because the one-argument constructor would stop at the leading zero
  // byte.
  EXPECT_EQ(keyboard.Take(), std::string("\0;", 2));
  EXPECT_EQ(keyboard.Take(), std::string(2, '\0'));
  EXPECT_EQ(keyboard.Take(), "");
}

// What the buffer keeps of presses, a held key's repeats and keys with no
// mark of either. A step types a key and says whether the buffer keeps it,
// or takes the oldest key and says which it is; after every step, whether a
// pressed (or unmarked) key waits.
struct Step {
  enum Kind { kPress, kRepeat, kUnmarked, kTake } kind;
  std::string key;
  bool kept = true;  // for a key typed
};
Step Press(std::string key, bool kept = true) { return {Step::kPress, std::move(key), kept}; }
Step Repeat(std::string key, bool kept = true) { return {Step::kRepeat, std::move(key), kept}; }
Step Unmarked(std::string key, bool kept = true) { return {Step::kUnmarked, std::move(key), kept}; }
Step Take(std::string key) { return {Step::kTake, std::move(key)}; }

// `count` presses of different keys, the first two-character codes from
// "\x01\x01" on, none of them "q" or "s".
std::vector<Step> Presses(int count) {
  std::vector<Step> steps;
  for (int i = 0; i < count; ++i) {
    steps.push_back(
        Press(std::string{static_cast<char>(1 + i / 200), static_cast<char>(1 + i % 200)}));
  }
  return steps;
}

std::vector<Step> operator+(std::vector<Step> steps, const std::vector<Step>& more) {
  steps.insert(steps.end(), more.begin(), more.end());
  return steps;
}

TEST(Keyboard, DropsAHeldKeysRepeatsAndNeverAPress) {
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a repeat behind its own press", {Press("s"), Repeat("s", false), Take("s"), Take("")}},
      {"repeats behind each other",
       {Repeat("s"), Repeat("s", false), Repeat("s", false), Take("s")}},
      {"a repeat behind its key further back",
       {Press("s"), Press("f"), Repeat("s", false), Take("s"), Take("f"), Take("")}},
      {"a repeat once its key was taken",
       {Press("s"), Repeat("s", false), Take("s"), Repeat("s"), Take("s")}},
      {"a repeat of another key than the one waiting",
       {Press("s"), Repeat("f"), Take("s"), Take("f")}},
      {"a press behind the same key's repeat", {Repeat("s"), Press("s"), Take("s"), Take("s")}},
      {"a press behind the same key pressed", {Press("s"), Press("s"), Take("s"), Take("s")}},
      {"a repeat finds no room behind fifteen keys",
       Presses(15) + std::vector<Step>{Repeat("s", false)}},
      {"a press always finds room behind fifteen keys",
       Presses(15) + std::vector<Step>{Repeat("s", false), Press("q"), Press("Q")}},
      {"Q behind a held key's repeats",
       std::vector<Step>{Press("s"), Repeat("s", false), Repeat("s", false), Press("q"), Take("s"),
                         Take("q")}},
      {"presses up to the limit", Presses(256) + std::vector<Step>{Press("q", false)}},
      {"an empty key", {Press("", false), Repeat("", false), Unmarked("", false), Take("")}},
      // A terminal's keys: as presses while there is room, the same key
      // again dropped as a repeat where there is none.
      {"unmarked keys the same behind each other", {Unmarked("s"), Unmarked("s"), Take("s")}},
      {"unmarked keys behind fifteen keys",
       Presses(14) + std::vector<Step>{Unmarked("s"), Unmarked("s", false), Unmarked("q"),
                                       Unmarked("q", false), Unmarked("f")}},
      {"an unmarked key pressed before behind fifteen keys",
       Presses(15) + std::vector<Step>{Unmarked(std::string(2, 1), false)}},
  };
  for (const auto& c : cases) {
    Keyboard keyboard;
    std::vector<std::string> waiting;  // what the buffer should hold
    std::vector<Step::Kind> strokes;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.kind == Step::kTake) {
        EXPECT_EQ(keyboard.Take(), step.key) << c.name << ", step " << i;
        if (!waiting.empty()) {
          waiting.erase(waiting.begin());
          strokes.erase(strokes.begin());
        }
      } else {
        const KeyStroke stroke = step.kind == Step::kPress    ? KeyStroke::kPress
                                 : step.kind == Step::kRepeat ? KeyStroke::kRepeat
                                                              : KeyStroke::kUnmarked;
        EXPECT_EQ(keyboard.Type(step.key, stroke), step.kept) << c.name << ", step " << i;
        if (step.kept) {
          waiting.push_back(step.key);
          strokes.push_back(step.kind);
        }
      }
      bool pressWaiting = false;
      for (const Step::Kind kind : strokes) pressWaiting = pressWaiting || kind != Step::kRepeat;
      EXPECT_EQ(keyboard.PressWaiting(), pressWaiting) << c.name << ", step " << i;
      EXPECT_EQ(keyboard.Waiting(), waiting.size()) << c.name << ", step " << i;
    }
    // What is left comes out in the order it was typed.
    for (const std::string& key : waiting) EXPECT_EQ(keyboard.Take(), key) << c.name;
    EXPECT_EQ(keyboard.Take(), "") << c.name;
    EXPECT_FALSE(keyboard.PressWaiting()) << c.name;
  }
}

TEST(Keyboard, DiscardForgetsEveryKey) {
  Keyboard keyboard;
  keyboard.Type("s");
  keyboard.Type("f", KeyStroke::kRepeat);
  keyboard.Discard();
  EXPECT_EQ(keyboard.Waiting(), 0U);
  EXPECT_FALSE(keyboard.PressWaiting());
  EXPECT_EQ(keyboard.Take(), "");
  // The room for repeats is all there again.
  for (int i = 0; i < 15; ++i) {
    EXPECT_TRUE(keyboard.Type(std::string(1, static_cast<char>('a' + i)), KeyStroke::kRepeat));
  }
  EXPECT_FALSE(keyboard.Type("z", KeyStroke::kRepeat));
}

}  // namespace
}  // namespace corvantis
