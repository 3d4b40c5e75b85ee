// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The last word of an end signal while the window host depends on the X
// server. The handler of an end signal only notes it, and the show ends at
// its next refresh; but a call into Xlib can wait for good on a server that
// does not answer (stopped, or a socket that accepts and never replies), and
// no refresh comes. The watchdog gives the show a grace period to end by
// itself and then ends the process with the signal's exit status. Nothing
// of the window host needs giving back when the process ends this way: the
// X server frees what a client that went away had made.

#include <pthread.h>

#include <chrono>

namespace corvantis {

class EndWatchdog {
 public:
  // How long the show has to end by itself after an end signal.
  static constexpr std::chrono::milliseconds kGrace{750};

  // Armed until destroyed; one at a time. An end signal noted before is
  // counted from now.
  explicit EndWatchdog(std::chrono::milliseconds grace = kGrace);
  // Disarmed: end signals are again only noted, for whatever host or prompt
  // comes next.
  ~EndWatchdog();
  EndWatchdog(const EndWatchdog&) = delete;
  EndWatchdog& operator=(const EndWatchdog&) = delete;

 private:
  bool running_ = false;
  pthread_t thread_{};
};

}  // namespace corvantis
