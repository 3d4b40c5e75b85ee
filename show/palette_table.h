// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>

namespace corvantis {

class Display;

// One record of the palette set-up table: an attribute and its 6-bit
// components, held as singles.
struct PaletteRecord {
  float attribute;
  float red;
  float green;
  float blue;
};

// The colours the picture is designed around, in load order.
extern const std::array<PaletteRecord, 8> kPaletteTable;

// Gives the table's attributes their colours.
void LoadPalette(Display& display);

}  // namespace corvantis
