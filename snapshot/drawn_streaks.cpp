// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/drawn_streaks.h"

#include <utility>

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"
#include "show/driver.h"

namespace corvantis {

namespace {

// Each segment runs from the streak's new, outer point back to the one
// before it: a segment that does not end where the last one began starts
// the next streak.
class StreakRecorder final : public Display {
 public:
  void DrawLine(float x1, float y1, float x2, float y2, int attribute) override {
    if (IsRingAttribute(attribute)) {
      const DrawnStreak::Point outer{x1, y1};
      const DrawnStreak::Point inner{x2, y2};
      if (streaks.empty() || !(streaks.back().points.back() == inner)) {
        streaks.push_back({{inner}, {}});
      }
      streaks.back().points.push_back(outer);
      streaks.back().attributes.push_back(attribute);
    }
    Display::DrawLine(x1, y1, x2, y2, attribute);
  }

  std::vector<DrawnStreak> streaks;
};

}  // namespace

std::vector<DrawnStreak> RecordStreaks() {
  StreakRecorder display;
  display.SetGraphicsMode();
  Generator numbers;
  DrawPicture(display, numbers);
  return std::move(display.streaks);
}

}  // namespace corvantis
