// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include "platform/display.h"

namespace corvantis {

class Machine;

// The colour of the lit attribute: white, 3F3F3F.
inline constexpr PaletteValue kWhite = 4144959;

// Lights the streak attributes one after another, forever, at the speed that
// F and S set; returns after Q, with the text display back.
void CyclePalette(Machine& machine);

}  // namespace corvantis
