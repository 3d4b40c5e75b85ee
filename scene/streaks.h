// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Display;
class Generator;

// Draws the 140 hyperspace streaks that fly out of the screen centre, each a
// chain of segments in consecutive cycled attributes.
void DrawStreaks(Display& display, Generator& numbers);

}  // namespace corvantis
