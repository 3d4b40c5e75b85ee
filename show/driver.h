// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Console;
class Display;
class Generator;
class Machine;

// Loads the palette table and draws the still picture on `display`, its four
// phases in their order, with the random numbers of `numbers`.
void DrawPicture(Display& display, Generator& numbers);

// Runs the whole show on `machine` and returns the program's exit status:
// 0 after Q, 255 after a fault before the picture was begun.
int RunShow(Machine& machine, Console& console);

}  // namespace corvantis
