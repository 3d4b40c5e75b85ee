// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace corvantis {

// The 256 glyphs of code page 437, 16 rows of 8 pixels each, most
// significant bit leftmost; embedded from the console font at build time.
constexpr int kGlyphCount = 256;
constexpr int kGlyphRows = 16;
extern const std::array<std::uint8_t, kGlyphCount * kGlyphRows> kFont8x16;

}  // namespace corvantis
