// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/streaks.h"

#include <cmath>

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

// Every named value is a single; each expression is worked out in double and
// rounded to a single where it is stored.
constexpr float kFocalFactor = 1200;
constexpr float kDepthStep = 8200;
constexpr float kCentreX = 320;
constexpr float kCentreY = 240;
constexpr float kHalfWidth = 320;
constexpr float kHalfHeight = 240;
constexpr float kAngleStep = 0.045F;
constexpr float kAngleLimit = 6.28F;
constexpr float kLobeFrequency = 44;
constexpr double kLengthRange = 110000;
constexpr double kMinimumRadius = 15000;
constexpr double kDepthBase = 320000;
constexpr float kDepthPerRadius = 3;
constexpr float kColourSpread = 0.01F;

double Square(float x) { return double{x} * double{x}; }

// One streak at `angle` (0 straight up, growing clockwise): the points of its
// chain are projected from ever nearer depths until one has left the screen,
// and each is joined to the one before in the next attribute of the ring.
void DrawStreak(Display& display, Generator& numbers, float angle) {
  const float radius = ToSingle(std::fabs(Sine(double{angle} * kLobeFrequency)) *
                                    double{numbers.Random()} * kLengthRange +
                                kMinimumRadius);
  const float worldY = ToSingle(Cosine(angle) * radius);
  const float worldX = ToSingle(Sine(angle) * radius);
  float attr = Floor((double{kRingLength} - kColourSpread) * numbers.Random());
  float endDepth =
      ToSingle(SquareRoot(Square(worldX) + Square(worldY)) * kDepthPerRadius + kDepthBase);
  const float jitter = Floor(double{numbers.Random()} * kDepthStep);
  endDepth = ToSingle(double{endDepth} + jitter);

  float depth = ToSingle(double{endDepth} + kDepthStep);
  float prevX = 0;
  float prevY = 0;
  float inside = 1;
  while (inside == 1) {
    if (std::fabs(prevX) > kHalfWidth) inside = 0;
    if (std::fabs(prevY) > kHalfHeight) inside = 0;
    depth = ToSingle(double{depth} - kDepthStep);
    attr = attr + 1;
    if (attr > kLastRingAttribute) attr = kFirstRingAttribute;
    const float sx = ToSingle(Divide(double{worldX} * kFocalFactor, depth));
    const float sy = ToSingle(Divide(double{worldY} * kFocalFactor, depth));
    // The innermost point only starts the chain.
    if (std::fabs(double{depth} - endDepth) >= 1) {
      display.DrawLine(ToSingle(double{sx} + kCentreX), ToSingle(double{kCentreY} - sy),
                       ToSingle(double{prevX} + kCentreX), ToSingle(double{kCentreY} - prevY),
                       RoundToInt(attr));
    }
    prevX = sx;
    prevY = sy;
  }
}

}  // namespace

void DrawStreaks(Display& display, Generator& numbers) {
  for (float angle = 0; angle <= kAngleLimit; angle = ToSingle(double{angle} + kAngleStep)) {
    DrawStreak(display, numbers, angle);
  }
}

}  // namespace corvantis
