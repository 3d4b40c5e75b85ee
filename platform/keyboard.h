#pragma once

#include <cstddef>
#include <deque>
#include <string>

namespace corvantis {

// The keyboard's type-ahead buffer. Hosts type keys into it as they arrive;
// the program takes them one at a time. A key is one character, or a zero
// byte followed by the PC scan code for keys without a character code;
// Ctrl+Break is two zero bytes.
class Keyboard {
 public:
  static constexpr std::size_t kCapacity = 15;

  // Queues a key; false (and the key is dropped) when the buffer is full.
  bool Type(std::string key);
  // The oldest waiting key, or an empty string when none waits.
  std::string Take();
  std::size_t Waiting() const { return keys_.size(); }
  void Discard() { keys_.clear(); }

 private:
  std::deque<std::string> keys_;
};

// Keys without a character code, as a zero byte and the PC scan code.
std::string ExtendedKey(unsigned char scanCode);
// Ctrl+Break.
std::string BreakKey();

}  // namespace corvantis
