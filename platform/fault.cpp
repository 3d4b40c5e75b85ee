// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fault.h"

namespace corvantis {

// Maps each fault number to a fixed text, which Fault looks up from its stored code when asked
// instead of keeping a copy.
std::string_view FaultText(FaultCode code) {
  switch (code) {
    case FaultCode::kIllegalFunctionCall:
      return "Illegal function call";
    case FaultCode::kOverflow:
      return "Overflow";
    case FaultCode::kOutOfMemory:
      return "Out of memory";
    case FaultCode::kDivisionByZero:
      return "Division by zero";
  }
  return "Unprintable error";
}

Fault::Fault(FaultCode code, std::string_view operation) : code_(code), operation_(operation) {}

// Returning data() as a C string works because every text above is a whole null-terminated
// literal.
const char* Fault::what() const noexcept { return FaultText(code_).data(); }

}  // namespace corvantis
