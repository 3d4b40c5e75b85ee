// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <memory>

#include "platform/console.h"

namespace corvantis {

// The console on the process's standard streams: the terminal the program
// was started from, or whatever its streams were redirected to.
std::unique_ptr<Console> MakeStandardConsole();

}  // namespace corvantis
