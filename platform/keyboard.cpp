/*
 * A first-in, first-out key queue, with builders for the keys that start with a zero byte.
 */
#include "platform/keyboard.h"

#include <utility>

namespace corvantis {

bool Keyboard::Type(std::string key) {
  // An empty key is refused, since Take returns an empty string when none waits.
  if (key.empty() || keys_.size() >= kCapacity) return false;
  keys_.push_back(std::move(key));
  return true;
}

std::string Keyboard::Take() {
  if (keys_.empty()) return {};
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

std::string ExtendedKey(unsigned char scanCode) {
  return std::string(1, '\0') + static_cast<char>(scanCode);
}

std::string BreakKey() { return std::string(2, '\0'); }

}  // namespace corvantis
