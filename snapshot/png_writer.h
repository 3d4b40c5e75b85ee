// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>

#include "platform/display.h"
#include "platform/palette_colours.h"
#include "snapshot/icon.h"

namespace corvantis {

// Writes the picture as an 8-bit palette PNG to `file`: each pixel's value
// is its attribute, the 16 palette entries are `palette`. Throws
// SnapshotError with libpng's reason when encoding or writing fails; the
// caller owns the file and whatever was written to it.
void WritePng(std::FILE* file, const Pixels& picture, const RgbPalette& palette);

// Writes the icon as an 8-bit RGBA PNG, with the same errors as WritePng.
void WriteIconPng(std::FILE* file, const Icon& icon);

}  // namespace corvantis
