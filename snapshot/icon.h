// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "platform/display.h"
#include "platform/palette_colours.h"
#include "snapshot/drawn_streaks.h"

namespace corvantis {

// A square desktop icon made from the finished picture: 8-bit RGBA, rows top
// to bottom.
struct Icon {
  int size = 0;
  std::vector<std::uint8_t> rgba;  // size * size * 4 bytes
};

inline constexpr int kSmallestIcon = 16;
inline constexpr int kLargestIcon = kScreenWidth;

// Neighbouring streaks drawn in an icon meet its edge at least this many
// pixels apart; where all of them would come closer, only every n-th is
// drawn.
inline constexpr int kIconStreakSpacing = 8;

// The picture redrawn at the icon's size: its full width, centred, and
// transparent above and below. Every pixel is one of the palette's colours,
// none a blend of several, so that the icon stays crisp however small:
// - the streaks are drawn again as lines one icon pixel wide, in their
//   segments' colours, from `streaks` scaled to the icon; every streak
//   where they fit kIconStreakSpacing apart at the edge, else every n-th;
// - the backdrop dots, each at its place, where every streak is drawn (in
//   smaller icons they would be mere noise);
// - the banner over them: the banner's colour wherever at least a third of
//   the picture's pixels that an icon pixel covers are the banner's;
// - the frame around the edge, as wide as the picture's is there scaled
//   down, and at least one pixel.
// `size` is kSmallestIcon to kLargestIcon.
Icon MakeIcon(const Pixels& picture, const RgbPalette& palette,
              const std::vector<DrawnStreak>& streaks, int size);

}  // namespace corvantis
