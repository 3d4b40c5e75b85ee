// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <vector>

#include "platform/display.h"

namespace corvantis {

// A display that keeps a list of the lines it is asked to draw, end points
// as given, before drawing them.
class RecordingDisplay final : public Display {
 public:
  struct Line {
    float x1, y1, x2, y2;
    int attribute;
  };

  void DrawLine(float x1, float y1, float x2, float y2, int attribute) override {
    lines.push_back({x1, y1, x2, y2, attribute});
    Display::DrawLine(x1, y1, x2, y2, attribute);
  }

  std::vector<Line> lines;
};

}  // namespace corvantis
