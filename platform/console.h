// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string_view>

namespace corvantis {

// The text console the program was started from, for the message of a fault
// that ends the program before the picture is up. The hosts make the real
// one (hosts/standard_console.h).
class Console {
 public:
  virtual ~Console() = default;
  virtual void WriteLine(std::string_view line) = 0;
  // Writes `text` without a line end.
  virtual void Write(std::string_view text) = 0;
  // False when the console's input or output is redirected.
  virtual bool Interactive() const = 0;
  // Forgets the keys typed ahead, then waits for one key.
  virtual void WaitForKey() = 0;
};

}  // namespace corvantis
