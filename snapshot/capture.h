// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>
#include <vector>

#include "platform/display.h"
#include "scene/picture_roles.h"

namespace corvantis {

// What the snapshot files are made of, taken from a run of the real program.
struct ShowCapture {
  // The finished picture: an attribute per pixel.
  Pixels picture{};
  // The palette when the cycling loop starts: the table loaded over the
  // graphics mode's standard colours.
  Palette loopStart{};
  // One full turn of the ring in its steady state: the palette of each pass
  // from the tenth on, when exactly one of the cycled attributes is white.
  std::vector<Palette> ring;
};

// The first pass of the turn the snapshot shows: from the tenth on, exactly
// one ring attribute is white.
inline constexpr long kFirstRingPass = kRingLength;

// Runs the program against an in-memory host, a refresh after every unit of
// drawing work, and keeps what the snapshot needs. Throws SnapshotError when
// the run does not get there.
std::unique_ptr<ShowCapture> CaptureShow();

}  // namespace corvantis
