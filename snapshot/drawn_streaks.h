// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <vector>

namespace corvantis {

// A streak of the picture as the streak phase drew it: its chain of points
// from the innermost out, in screen coordinates as the phase gave them, and
// the attribute of each segment (segment i joins points i and i + 1).
struct DrawnStreak {
  struct Point {
    float x, y;
    bool operator==(const Point&) const = default;
  };
  std::vector<Point> points;
  std::vector<int> attributes;
};

// Draws the picture once more on a display of its own and keeps the lines of
// its streaks, each chain of segments that join end to end one streak, in
// the order they were drawn.
std::vector<DrawnStreak> RecordStreaks();

}  // namespace corvantis
