// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/frame.h"

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr float kRight = 639;
constexpr float kBottom = 479;
constexpr float kFrameWidth = 4;

}  // namespace

// Four nested outlines, one pixel apart, from the screen edge inwards.
void DrawFrame(Display& display) {
  for (float i = 0; i < kFrameWidth; i = i + 1) {
    display.DrawBox(i, i, ToSingle(double{kRight} - i), ToSingle(double{kBottom} - i),
                    kFrameAttribute);
  }
}

}  // namespace corvantis
