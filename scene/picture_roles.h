// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

// What each attribute is in the picture. The streaks carry the ring's
// attributes in turn along their length and the cycling loop lights them in
// the same order, one at a time; 11 and 12 have no role.
inline constexpr int kBackgroundAttribute = 0;
inline constexpr int kFirstRingAttribute = 1;
inline constexpr int kRingLength = 10;
inline constexpr int kLastRingAttribute = kFirstRingAttribute + kRingLength - 1;
inline constexpr int kFrameAttribute = 13;
inline constexpr int kDotAttribute = 14;
inline constexpr int kBannerAttribute = 15;

constexpr bool IsRingAttribute(int attribute) {
  return attribute >= kFirstRingAttribute && attribute <= kLastRingAttribute;
}

}  // namespace corvantis
