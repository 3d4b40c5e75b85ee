// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Letter case as the keys and names the program compares know it: ASCII's
// letters A to Z and a to z alone change, whatever the C library's locale
// says, and every other byte (those of UTF-8 beyond ASCII too) stays as it
// is.

#include <string>
#include <string_view>

namespace corvantis {

constexpr char AsciiLowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char AsciiUpperCase(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline std::string AsciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = AsciiLowerCase(c);
  return lower;
}

inline std::string AsciiUpperCase(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = AsciiUpperCase(c);
  return upper;
}

}  // namespace corvantis
