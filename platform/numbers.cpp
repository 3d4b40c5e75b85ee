// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/numbers.h"

#include <cmath>
#include <limits>

#include "platform/fault.h"

namespace corvantis {

namespace {

// The generator's step: state * kMultiplier + kIncrement, modulo 2^24. These
// exact numbers are the picture's (numbers.h says why); they also give the
// longest period a 24-bit state can have, every state once in 2^24 draws
// (the increment is odd and the multiplier one more than a multiple of
// four), which the tests check.
constexpr std::uint32_t kMultiplier = 0xFD43FD;
constexpr std::uint32_t kIncrement = 0xC39EC3;
constexpr std::uint32_t kStateMask = 0xFFFFFF;
// A value is the new state as a fraction of 2^24: exact in a double, and in
// the single it is stored in (24 bits of mantissa).
constexpr double kStateRange = 16777216.0;   // 2^24
constexpr double kTrigLimit = 2147483648.0;  // 2^31

// Rounds half to even whatever rounding mode the caller left in force.
double RoundHalfEven(double x) {
  const double down = std::floor(x);
  const double rest = x - down;
  if (rest > 0.5) return down + 1.0;
  if (rest < 0.5) return down;
  // An exact tie goes to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5, with down at -3,
  // gives -2.
  return std::fmod(down, 2.0) == 0.0 ? down : down + 1.0;
}

}  // namespace

float Generator::Random() {
  state_ = (state_ * kMultiplier + kIncrement) & kStateMask;
  ++drawn_;
  // The largest state, 16777215, fits a float's 24-bit significand exactly, so the result stays
  // below 1.
  return static_cast<float>(static_cast<double>(state_) / kStateRange);
}

int RoundToInt(double x) {
  if (!std::isfinite(x)) throw Fault(FaultCode::kOverflow, "RoundToInt");
  const double r = RoundHalfEven(x);
  // Tested after rounding: 32767.4 passes as 32767, while 32767.5 becomes 32768 and faults.
  if (r < -32768.0 || r > 32767.0) throw Fault(FaultCode::kOverflow, "RoundToInt");
  return static_cast<int>(r);
}

std::int32_t RoundToInt32(double x) {
  if (!std::isfinite(x)) throw Fault(FaultCode::kOverflow, "RoundToInt32");
  const double r = RoundHalfEven(x);
  if (r < -2147483648.0 || r > 2147483647.0) {
    throw Fault(FaultCode::kOverflow, "RoundToInt32");
  }
  return static_cast<std::int32_t>(r);
}

float Floor(double x) { return ToSingle(std::floor(x)); }

float ToSingle(double x) {
  // Infinities and NaN pass through; only a finite value too large faults.
  if (std::isfinite(x) && std::fabs(x) > std::numeric_limits<float>::max()) {
    throw Fault(FaultCode::kOverflow, "ToSingle");
  }
  return static_cast<float>(x);
}

double Divide(double numerator, double denominator) {
  if (denominator == 0.0) throw Fault(FaultCode::kDivisionByZero, "Divide");
  return numerator / denominator;
}

double SquareRoot(double x) {
  if (x < 0.0) throw Fault(FaultCode::kIllegalFunctionCall, "SquareRoot");
  return std::sqrt(x);
}

double Sine(double radians) {
  // Negated so that NaN, which fails every ordered comparison, faults too.
  if (!(std::fabs(radians) < kTrigLimit)) {
    throw Fault(FaultCode::kIllegalFunctionCall, "Sine");
  }
  return std::sin(radians);
}

double Cosine(double radians) {
  if (!(std::fabs(radians) < kTrigLimit)) {
    throw Fault(FaultCode::kIllegalFunctionCall, "Cosine");
  }
  return std::cos(radians);
}

}  // namespace corvantis
