// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>

namespace corvantis {

// The one random generator of the program. Its state starts at a fixed value
// and is never reseeded, so every run draws the same sequence. The picture
// depends on that sequence: where every star and streak lands, and so every
// pixel, comes from it. The picture is the same on every run, to the pixel,
// because the generator is this exact one: its starting state here and its
// step (numbers.cpp) are the picture's, not tuning, and a change to any of
// them draws another picture. The tests pin them: the first values
// (tests/platform/numbers_test.cpp), the finished picture's hash
// (tests/scene/picture_test.cpp) and the snapshot tool's files, byte for
// byte.
class Generator {
 public:
  static constexpr std::uint32_t kInitialState = 0x050000;

  // Advances the state and returns it as a fraction in [0, 1).
  float Random();

  std::uint32_t State() const { return state_; }
  // How many values have been drawn since the start.
  long Drawn() const { return drawn_; }

 private:
  std::uint32_t state_ = kInitialState;
  long drawn_ = 0;
};

// Nearest integer, ties to even; a result outside -32768..32767 is Overflow.
int RoundToInt(double x);
// The same for 32-bit values (palette colour values): outside the int32 range
// is Overflow.
std::int32_t RoundToInt32(double x);
// Largest integer not above x, as a single.
float Floor(double x);
// Stores a double in a single: a finite value too large for a single is
// Overflow.
float ToSingle(double x);

// The arithmetic faults of the number services.
double Divide(double numerator, double denominator);  // Division by zero
double SquareRoot(double x);                          // negative: Illegal function call
double Sine(double radians);                          // |x| >= 2^31: Illegal function call
double Cosine(double radians);                        // |x| >= 2^31: Illegal function call

}  // namespace corvantis
