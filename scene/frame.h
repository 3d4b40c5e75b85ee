// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Display;

// Puts the four-pixel dark red frame around the whole screen.
void DrawFrame(Display& display);

}  // namespace corvantis
