// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/numbers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/fault.h"

namespace corvantis {
namespace {

// Checks the arithmetic the platform offers: a generator with a fixed sequence, rounding to
// integers, and the faults raised where a result is out of range or undefined. The generator is
// tested through its visible state, the rest through tables of inputs and expected results. Faults
// are compared by number and text, not just by type.
TEST(Generator, FirstValuesAreTheFixedSequence) {
  Generator numbers;
  EXPECT_FLOAT_EQ(numbers.Random(), 0.7055475F);
  EXPECT_FLOAT_EQ(numbers.Random(), 0.533424F);
  EXPECT_FLOAT_EQ(numbers.Random(), 0.5795186F);
  EXPECT_FLOAT_EQ(numbers.Random(), 0.2895625F);
  EXPECT_EQ(numbers.Drawn(), 4);
}

TEST(Generator, ValuesAreExactFractionsOfTheState) {
  Generator numbers;
  for (int i = 0; i < 10000; ++i) {
    const float value = numbers.Random();
    ASSERT_GE(value, 0.0F);
    ASSERT_LT(value, 1.0F);
    // The state is a 24-bit number and a float holds 24 significant bits, so the division by
    // 16777216 loses nothing and equality can be exact.
    ASSERT_EQ(double{value} * 16777216.0, static_cast<double>(numbers.State()));
  }
}

TEST(Generator, PeriodIsTwoToTheTwentyFour) {
  Generator numbers;
  const std::uint32_t start = numbers.State();
  long steps = 0;
  do {
    numbers.Random();
    // The limit ends the loop if the start never comes back; steps is then one too many and the
    // check below fails.
    ++steps;
  } while (numbers.State() != start && steps <= (1L << 24));
  EXPECT_EQ(steps, 1L << 24);
}

TEST(RoundToInt, TiesGoToEven) {
  // The range applies to the rounded value: -32768.5 ties to the even -32768 and is accepted.
  const struct {
    double in;
    int out;
  } cases[] = {{0.5, 0},         {1.5, 2},         {2.5, 2},           {-0.5, 0},
               {-1.5, -2},       {-2.5, -2},       {0.49, 0},          {0.51, 1},
               {-0.51, -1},      {32767.4, 32767}, {-32768.0, -32768}, {-32768.5, -32768},
               {32766.5, 32766}, {3.0, 3}};
  for (const auto& c : cases) EXPECT_EQ(RoundToInt(c.in), c.out) << c.in;
}

TEST(RoundToInt, OutsideSixteenBitsIsOverflow) {
  // 32767.5 ties to 32768 and -32768.51 rounds to -32769, each just one outside the range.
  for (const double x :
       {32767.5, -32768.51, 40000.0, -1e10, std::numeric_limits<double>::quiet_NaN(),
        std::numeric_limits<double>::infinity()}) {
    try {
      RoundToInt(x);
      ADD_FAILURE() << x << " did not fault";
    } catch (const Fault& fault) {
      EXPECT_EQ(fault.Number(), 6) << x;
      EXPECT_EQ(fault.Text(), "Overflow");
    }
  }
}

TEST(RoundToInt32, CoversPaletteValuesAndFaultsBeyondThirtyTwoBits) {
  // 4144959 is 0x3F3F3F, the largest palette value.
  EXPECT_EQ(RoundToInt32(4144959.0), 4144959);
  EXPECT_EQ(RoundToInt32(2.5), 2);
  EXPECT_THROW(RoundToInt32(2147483648.0), Fault);
}

TEST(Floor, IsLargestIntegerNotAbove) {
  EXPECT_EQ(Floor(6.99), 6.0F);
  // Cutting off the fraction would give zero here.
  EXPECT_EQ(Floor(-0.5), -1.0F);
  EXPECT_EQ(Floor(7.0), 7.0F);
}

TEST(Faults, EachCarriesItsNumberAndText) {
  const struct {
    FaultCode code;
    int number;
    const char* text;
  } cases[] = {{FaultCode::kIllegalFunctionCall, 5, "Illegal function call"},
               {FaultCode::kOverflow, 6, "Overflow"},
               {FaultCode::kOutOfMemory, 7, "Out of memory"},
               {FaultCode::kDivisionByZero, 11, "Division by zero"}};
  for (const auto& c : cases) {
    const Fault fault(c.code, "Somewhere");
    EXPECT_EQ(fault.Number(), c.number);
    EXPECT_EQ(fault.Text(), c.text);
    EXPECT_STREQ(fault.what(), c.text);
    EXPECT_EQ(fault.Operation(), "Somewhere");
  }
}

// Takes a plain function pointer, so the lambdas passed in cannot capture. The result is 0 when no
// fault was raised.
int FaultNumberOf(void (*operation)()) {
  try {
    operation();
  } catch (const Fault& fault) {
    return fault.Number();
  }
  return 0;
}

TEST(Faults, ArithmeticMisuseIsReported) {
  EXPECT_EQ(FaultNumberOf([] { Divide(1.0, 0.0); }), 11);
  EXPECT_EQ(FaultNumberOf([] { SquareRoot(-1.0); }), 5);
  // The limit is 2 to the power 31 in either direction; 2147483647, one below it, is still
  // accepted.
  EXPECT_EQ(FaultNumberOf([] { Sine(2147483648.0); }), 5);
  EXPECT_EQ(FaultNumberOf([] { Cosine(-2147483648.0); }), 5);
  EXPECT_EQ(FaultNumberOf([] { ToSingle(1e300); }), 6);
  EXPECT_EQ(FaultNumberOf([] { Sine(2147483647.0); }), 0);
  EXPECT_DOUBLE_EQ(SquareRoot(0.0), 0.0);
}

}  // namespace
}  // namespace corvantis
