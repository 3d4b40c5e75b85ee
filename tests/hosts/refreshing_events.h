// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Display events that call back every so many drawn pixels, as the machine
// refreshes the host while a phase draws: for tests of what a host copies
// during the build-up.

#include <functional>

#include "platform/display.h"

namespace corvantis {

class RefreshingEvents final : public DisplayEvents {
 public:
  explicit RefreshingEvents(int every) : every_(every) {}
  bool GraphicsModeSet() override { return true; }
  void Drawn(int pixels) override {
    pending_ += pixels + 1;
    if (pending_ < every_ || !refresh) return;
    pending_ = 0;
    refresh();
  }
  void TextModeRestored() override {}
  std::function<void()> refresh;

 private:
  int every_;
  int pending_ = 0;
};

}  // namespace corvantis
