// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <vector>

#include "platform/display.h"
#include "platform/palette_colours.h"

namespace corvantis {

// Writes an animated GIF to `file`: the picture under each of
// `framePalettes` in turn, each shown `delayHundredths` hundredths of a
// second, looping forever. Every frame covers the screen and its pixel
// values are the attributes; after the first, a frame repaints only the
// pixels whose colour it changes and leaves the others transparent (an
// attribute the picture does not use). Throws SnapshotError with giflib's
// reason when encoding or writing fails.
void WriteGif(std::FILE* file, const Pixels& picture, const std::vector<RgbPalette>& framePalettes,
              int delayHundredths);

}  // namespace corvantis
