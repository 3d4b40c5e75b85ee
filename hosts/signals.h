// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <csignal>

namespace corvantis {

// The show's end signals: the operating system's ways to end a program from
// outside, but SIGINT (below).
inline constexpr std::array<int, 3> kEndSignals = {SIGTERM, SIGHUP, SIGQUIT};

// The end signals are noted, not obeyed at once, so that the host can give
// the screen back first; SIGINT from the launching terminal is ignored, like
// the interrupt keys.
void InstallEndSignals();

// The end signal that has arrived, or 0.
int PendingEndSignal();

// Throws ShowEnded with the signal's exit status (ExitStatusForSignal) when an
// end signal has arrived.
void EndIfSignalled();

// Blocks the end signals for as long as it lives, but inside the waits that
// take Waiting() as their signal mask (ppoll): a wait that lets them in
// only there cannot miss one that arrived just before it.
class EndSignalsHeld {
 public:
  EndSignalsHeld();
  ~EndSignalsHeld();
  EndSignalsHeld(const EndSignalsHeld&) = delete;
  EndSignalsHeld& operator=(const EndSignalsHeld&) = delete;

  const sigset_t* Waiting() const { return &waiting_; }

 private:
  sigset_t original_{};
  sigset_t waiting_{};
};

// Called from the handler of an end signal, after it is noted: a host whose
// output may block for good (a terminal that stopped reading) makes it
// non-blocking there, so that no later write waits. Only async-signal-safe
// work; nullptr for none.
using EndSignalHook = void (*)();
void SetEndSignalHook(EndSignalHook hook);

}  // namespace corvantis
