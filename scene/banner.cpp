// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "scene/banner.h"

#include <string>
#include <string_view>

#include "platform/display.h"
#include "platform/numbers.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr std::string_view kBannerWord = "Corvantis";
// Each letter is printed in the text cell at row 1, column 2 (pixels x 8..15,
// y 0..15) and sampled from there, with the column just left of the cell.
constexpr int kScratchRow = 1;
constexpr int kScratchColumn = 2;
constexpr float kFirstSampledColumn = 7;
constexpr float kLastSampledColumn = 15;
constexpr float kFirstSampledRow = 0;
constexpr float kLastSampledRow = 14;
constexpr float kDotPitch = 6;
constexpr float kDotRadius = 4;
constexpr float kLetterAdvance = 54;

struct LetterOrigin {
  float x = -30;
  float y = 188;
};

// Moves the origin on by one letter, then puts a filled dot on the screen for
// every lit pixel of the letter in the scratch cell. A dot's fill stops at
// every pixel earlier dots have lit.
void MagnifyLetter(Display& display, LetterOrigin& origin) {
  origin.x = ToSingle(double{origin.x} + kLetterAdvance);
  for (float gx = kFirstSampledColumn; gx <= kLastSampledColumn; gx = gx + 1) {
    for (float gy = kFirstSampledRow; gy <= kLastSampledRow; gy = gy + 1) {
      if (display.ReadPixel(gx, gy) != kBannerAttribute) continue;
      const float x = ToSingle(double{gx} * kDotPitch + origin.x + 1);
      const float y = ToSingle(double{gy} * kDotPitch + origin.y + 1);
      display.DrawCircle(x, y, kDotRadius, kBannerAttribute);
      display.FloodFill(x, y, kBannerAttribute, kBannerAttribute);
    }
  }
}

}  // namespace

void DrawBanner(Display& display) {
  display.SetTextColor(kBannerAttribute);
  LetterOrigin origin;
  for (const char letter : kBannerWord) {
    display.SetTextCursor(kScratchRow, kScratchColumn);
    display.PrintText(std::string(1, letter));
    MagnifyLetter(display, origin);
  }
  // A space blanks the scratch cell.
  display.SetTextCursor(kScratchRow, kScratchColumn);
  display.PrintText(" ");
}

}  // namespace corvantis
