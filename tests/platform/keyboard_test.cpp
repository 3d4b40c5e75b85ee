/*
 * Types keys into a Keyboard and takes them back, one whole key per call, to check first-in
 * first-out order, the empty string when nothing waits, and the fifteen-key limit.
 */
#include "platform/keyboard.h"

#include <gtest/gtest.h>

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

TEST(Keyboard, TypeAheadHoldsFifteenKeysAndDropsTheRest) {
  Keyboard keyboard;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(keyboard.Type(std::string(1, static_cast<char>('a' + i))), i < 15) << i;
  }
  EXPECT_EQ(keyboard.Waiting(), 15U);
  for (int i = 0; i < 15; ++i)
    EXPECT_EQ(keyboard.Take(), std::string(1, static_cast<char>('a' + i)));
  EXPECT_EQ(keyboard.Take(), "");
}

}  // namespace
}  // namespace corvantis
