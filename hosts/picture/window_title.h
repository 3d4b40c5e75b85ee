// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The title of the show's window, which desktops show in task bars and
// window lists: the same whether SDL or the Wayland host makes the window.

namespace corvantis {

inline constexpr const char* kWindowTitle = "Corvantis";

}  // namespace corvantis
