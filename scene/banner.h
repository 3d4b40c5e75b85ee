// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Display;

// Writes the banner word across the middle of the screen in large letters
// of round dots, one dot per lit pixel of each letter's text glyph.
void DrawBanner(Display& display);

}  // namespace corvantis
