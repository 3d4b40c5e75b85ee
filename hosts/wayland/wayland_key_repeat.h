// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A held key's repeat in the Wayland host, which a Wayland client makes
// itself from the rate and delay the compositor gives, and the wait's
// timeout until it is due. It is the host's one deadline: the compositor
// paces the refreshes (a refresh ends when the frame callback of its commit
// comes), and a wait has no deadline of its own, so that a hidden surface,
// which gets no frame callbacks, costs nothing.

#include <chrono>
#include <cstdint>
#include <optional>

namespace corvantis {

class KeyRepeat {
 public:
  using Clock = std::chrono::steady_clock;

  // wl_keyboard.repeat_info: `rate` repeats a second after `delayMs`; a rate
  // of 0 or less turns repeating off.
  void SetRate(std::int32_t rate, std::int32_t delayMs);
  // `key` went down and repeats while held.
  void Pressed(std::uint32_t key, Clock::time_point now);
  // A key went up: the repeat stops if it was the one repeating.
  void Released(std::uint32_t key);
  void Stop() { held_.reset(); }
  // When the next repeat is due; nothing while no key repeats.
  std::optional<Clock::time_point> Due() const;
  // The key whose repeat is due by `now`, if any. A repeat comes at most once
  // per call: one that is more than a period late starts the schedule again
  // from now, so that a stall never turns into a burst of keys.
  std::optional<std::uint32_t> Take(Clock::time_point now);

 private:
  Clock::duration Period() const;

  std::int32_t rate_ = 25;
  Clock::duration delay_ = std::chrono::milliseconds(600);
  std::optional<std::uint32_t> held_;
  Clock::time_point due_{};
};

// The poll timeout in milliseconds until `due` from `now`, rounded up so
// that a wake never comes early; -1 (no timeout) where nothing is due.
int PollTimeout(std::optional<KeyRepeat::Clock::time_point> due, KeyRepeat::Clock::time_point now);

}  // namespace corvantis
