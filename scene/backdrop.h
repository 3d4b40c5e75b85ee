// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Display;
class Generator;

// Scatters the field of single-pixel star dots over the whole screen.
void DrawBackdrop(Display& display, Generator& numbers);

}  // namespace corvantis
