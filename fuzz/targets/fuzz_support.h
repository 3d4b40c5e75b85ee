// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the fuzz targets share: a small deterministic generator driven by the
// input, and a way to fail that libFuzzer reports with the input saved.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace corvantis::fuzz {

// Reads the input front to back; past its end every value is zero, so that
// any input is a whole test case.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  std::uint32_t Bits32() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = value << 8 | Byte();
    return value;
  }
  std::uint64_t Bits64() { return static_cast<std::uint64_t>(Bits32()) << 32 | Bits32(); }
  // A number in [0, count), count > 0.
  unsigned Below(unsigned count) { return Byte() % count; }
  std::string_view Bytes(std::size_t count) {
    const std::size_t left = at_ < size_ ? size_ - at_ : 0;
    if (count > left) count = left;
    const std::string_view bytes(reinterpret_cast<const char*>(data_ + at_), count);
    at_ += count;
    return bytes;
  }
  std::string_view Rest() { return Bytes(size_); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A generator for choices that should not eat the input: split points,
// pauses, generated replies. Seeded from the input, so a case replays.
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed * 2 + 1) {}
  std::uint32_t Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return static_cast<std::uint32_t>(state_ >> 11);
  }
  unsigned Below(unsigned count) { return Next() % count; }
  bool OneIn(unsigned count) { return Below(count) == 0; }

 private:
  std::uint64_t state_;
};

// An input read as a four-byte seed, then a byte stream; each of the two
// checks of the stream gets choices of its own, seeded from it.
using StreamCheck = void (*)(std::string_view stream, Choices& choices);
inline int CheckSeededStream(const std::uint8_t* data, std::size_t size, StreamCheck first,
                             StreamCheck second) {
  Input input(data, size);
  const std::uint32_t seed = input.Bits32();
  const std::string_view stream = input.Rest();
  Choices firstChoices(seed);
  first(stream, firstChoices);
  Choices secondChoices(seed ^ 0x9E3779B9U);
  second(stream, secondChoices);
  return 0;
}

// Shows bytes with control and upper-half bytes escaped.
inline std::string Printable(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
      text.push_back(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      text += escaped;
    }
  }
  return text;
}

// A broken invariant: says which, and aborts so that libFuzzer keeps the input.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
  std::abort();
}

inline void Require(bool condition, const char* what) {
  if (!condition) Fail(what);
}

}  // namespace corvantis::fuzz
