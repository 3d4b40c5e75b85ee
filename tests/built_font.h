// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The font the build embedded. A few tests know the glyphs of the default
// font, or the picture drawn with them; built with another font
// (CORVANTIS_FONT) the text looks different by design, and they are skipped,
// saying why.

#include <gtest/gtest.h>

#if !defined(CORVANTIS_DEFAULT_FONT) || !defined(CORVANTIS_FONT_FILE)
#error "tests/CMakeLists.txt says which font the build embedded"
#endif

#define SKIP_UNLESS_DEFAULT_FONT()                                                   \
  do {                                                                               \
    if (!CORVANTIS_DEFAULT_FONT) {                                                   \
      GTEST_SKIP() << "known for the default font's glyphs only; this build embeds " \
                   << CORVANTIS_FONT_FILE;                                           \
    }                                                                                \
  } while (false)
