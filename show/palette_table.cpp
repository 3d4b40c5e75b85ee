// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "show/palette_table.h"

#include "platform/display.h"
#include "platform/numbers.h"

namespace corvantis {

const std::array<PaletteRecord, 8> kPaletteTable = {{
    {0, 0, 0, 0},     // background
    {1, 60, 60, 60},  // the first four ring attributes, until cycling blacks them out
    {2, 30, 30, 30},
    {3, 40, 40, 40},
    {4, 0, 40, 0},
    {13, 57, 10, 10},  // border frame
    {14, 51, 51, 51},  // backdrop dots
    {15, 25, 25, 60},  // banner dots
}};

void LoadPalette(Display& display) {
  for (const PaletteRecord& record : kPaletteTable) {
    const double value =
        double{record.blue} * 65536.0 + double{record.green} * 256.0 + double{record.red};
    display.SetPaletteEntry(RoundToInt(record.attribute), RoundToInt32(value));
  }
}

}  // namespace corvantis
