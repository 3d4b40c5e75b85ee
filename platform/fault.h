// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace corvantis {

// The numbered faults the platform services report.
enum class FaultCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
};

// The fixed message text of a fault number.
std::string_view FaultText(FaultCode code);

// A fault is a value: its number, its text and the operation that raised it.
// Services throw it; the driver's fault policy decides what becomes of it.
class Fault : public std::exception {
 public:
  Fault(FaultCode code, std::string_view operation);

  FaultCode Code() const { return code_; }
  int Number() const { return static_cast<int>(code_); }
  std::string_view Text() const { return FaultText(code_); }
  const std::string& Operation() const { return operation_; }
  const char* what() const noexcept override;

 private:
  FaultCode code_;
  std::string operation_;
};

}  // namespace corvantis
