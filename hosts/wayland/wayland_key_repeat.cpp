// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/wayland/wayland_key_repeat.h"

#include <algorithm>
#include <limits>

namespace corvantis {

// Keeps one held key's repeat as a single deadline: a press sets it a delay ahead, and Take hands
// the key out and moves it on. PollTimeout turns it into a wait. A rate of 0 or less drops the
// held key here and makes Pressed ignore new ones, so Period has a positive divisor while a key is
// held.
void KeyRepeat::SetRate(std::int32_t rate, std::int32_t delayMs) {
  rate_ = rate;
  delay_ = std::chrono::milliseconds(std::max(delayMs, 0));
  if (rate_ <= 0) held_.reset();
}

KeyRepeat::Clock::duration KeyRepeat::Period() const {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)) / rate_;
}

void KeyRepeat::Pressed(std::uint32_t key, Clock::time_point now) {
  if (rate_ <= 0) return;
  held_ = key;
  due_ = now + delay_;
}

void KeyRepeat::Released(std::uint32_t key) {
  if (held_ == key) held_.reset();
}

std::optional<KeyRepeat::Clock::time_point> KeyRepeat::Due() const {
  if (!held_) return std::nullopt;
  return due_;
}

std::optional<std::uint32_t> KeyRepeat::Take(Clock::time_point now) {
  if (!held_ || now < due_) return std::nullopt;
  due_ += Period();
  // With a 40 ms period and a deadline at 600, a call at 610 leaves 640, while one at 700 finds
  // 640 too old and sets 740.
  if (now - due_ > Period()) due_ = now + Period();
  return held_;
}

int PollTimeout(std::optional<KeyRepeat::Clock::time_point> due, KeyRepeat::Clock::time_point now) {
  if (!due) return -1;
  if (*due <= now) return 0;
  const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(*due - now).count();
  return static_cast<int>(std::min<long long>(milliseconds, std::numeric_limits<int>::max()));
}

}  // namespace corvantis
