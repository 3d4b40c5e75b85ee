// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The environment as the hosts read it: a variable set to the empty string
// says no more than one left unset (`DISPLAY= corvantis` keeps the show off
// the X display), so both are taken for none.

#include <cstdlib>

namespace corvantis {

// The value of the environment variable `name`, or nullptr where it is
// unset or empty.
inline const char* EnvironmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0' ? value : nullptr;
}

// Whether the environment variable `name` is set and not empty.
inline bool EnvironmentSet(const char* name) { return EnvironmentValue(name) != nullptr; }

}  // namespace corvantis
