// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The exit statuses every host ends the show with when it ends from outside
// the program, as a shell reports a program that a signal ended: the hosts
// note an end signal, give the screen back and then exit, and whoever
// started the show still learns which signal it was.

#include <csignal>

namespace corvantis {

// The status for the end signal `number`: 128 + its number.
constexpr int ExitStatusForSignal(int number) { return 128 + number; }

// The status when the screen itself goes away: the X server or the Wayland
// compositor gone, the terminal hung up or closed. Each is a terminal that
// hangs up, so the status of SIGHUP.
inline constexpr int kLostScreenStatus = ExitStatusForSignal(SIGHUP);

}  // namespace corvantis
