// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/keyboard.h"

#include <algorithm>
#include <utility>

namespace corvantis {

// Queues typed keys at the back and hands them out from the front. pressesWaiting_ counts the
// queued entries that are not repeats, so Type, Take and Discard keep it in step with keys_. A
// refused key alters neither.
bool Keyboard::Type(std::string key, KeyStroke stroke) {
  if (key.empty()) return false;
  if (stroke == KeyStroke::kRepeat) {
    if (keys_.size() >= kCapacity || Holds(key)) return false;
  } else {
    // With 15 keys waiting, an unmarked key that differs from them all passes and becomes the
    // 16th.
    if (stroke == KeyStroke::kUnmarked && keys_.size() >= kCapacity && Holds(key)) return false;
    if (keys_.size() >= kPressLimit) return false;
    ++pressesWaiting_;
  }
  keys_.push_back(TypedKey{std::move(key), stroke});
  return true;
}

std::string Keyboard::Take() {
  if (keys_.empty()) return {};
  TypedKey typed = std::move(keys_.front());
  keys_.pop_front();
  if (typed.stroke != KeyStroke::kRepeat) --pressesWaiting_;
  return std::move(typed.key);
}

void Keyboard::Discard() {
  keys_.clear();
  pressesWaiting_ = 0;
}

bool Keyboard::Holds(const std::string& key) const {
  return std::any_of(keys_.begin(), keys_.end(),
                     [&](const TypedKey& typed) { return typed.key == key; });
}

std::string ExtendedKey(unsigned char scanCode) {
  // Built by count, because a "\0" literal would convert to an empty string.
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

std::string BreakKey() { return std::string(2, '\0'); }

}  // namespace corvantis
