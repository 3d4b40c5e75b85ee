// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "platform/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"
#include "platform/numbers.h"

namespace corvantis {

// The PC the program runs on: its display, keyboard and number services,
// shown through a host. The machine paces the program against the host's
// refreshes: drawing shows at the host's drawing pace, every key poll shows
// the picture for one refresh, and ten busy-wait iterations last one more,
// except while a pressed key waits: then they take no time, so that the key
// acts at the next poll.
//
// The program never calls a host. The host is reached from inside the
// program's own calls, on its one thread:
//
//   a drawing operation (Display::DrawLine, PlotPixel, ...)
//     -> it writes its pixels, stamps their rows, then DisplayEvents::Drawn
//     -> Machine::Drawn adds the work; each refresh's worth of it
//     -> Host::Refresh(display, keyboard): the host copies what the stamps
//        say changed to its screen, takes the keys typed meanwhile into the
//        keyboard and returns when the next refresh is due.
//
//   PollKey and every kBusyWaitIterationsPerRefresh-th BusyWaitIteration
//     -> Host::Refresh likewise: the cycling loop's two palette writes show
//        at the next refresh, and the keys it polls come from there.
//
// SetGraphicsMode and RestoreTextMode reach Host::OpenGraphics and
// CloseGraphics the same way. A host that ends the show (a closed window, a
// signal) throws ShowEnded out of Refresh, through the program, to main.
class Machine final : private DisplayEvents {
 public:
  explicit Machine(Host& host) : host_(host) {}
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Display display{this};
  Generator numbers;

  // Never waits longer than the refresh that shows what was done before it:
  // an empty string when no key waits, else the oldest typed key.
  std::string PollKey();
  // One empty iteration of a busy-wait loop; none takes any time while a
  // pressed key (not a held key's repeat) waits.
  void BusyWaitIteration();
  // Ends all activity for good: the picture stays as it is, keys are no
  // longer read. Only the host can end the show from here.
  [[noreturn]] void Halt();

  Keyboard& TypeAhead() { return keyboard_; }

 private:
  bool GraphicsModeSet() override { return host_.OpenGraphics(); }
  void Drawn(int pixels) override;
  void TextModeRestored() override { host_.CloseGraphics(); }

  Host& host_;
  Keyboard keyboard_;
  long pendingWork_ = 0;
  int busyWaitIterations_ = 0;
};

}  // namespace corvantis
