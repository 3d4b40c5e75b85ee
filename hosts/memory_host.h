// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/host.h"
#include "platform/keyboard.h"

namespace corvantis {

// A host without a screen, on a virtual clock: each refresh takes no time,
// and what it would show is recorded. Keys are typed at given refreshes.
// The tests and the snapshot tool run the real program against it.
class MemoryHost final : public Host {
 public:
  struct Frame {
    Palette palette;
  };

  // Settings a test may change before the run.
  bool canShowGraphics = true;
  int drawingWorkPerRefresh = 0;
  // Called at every refresh with the display as it would be shown.
  std::function<void(const Display&, long refresh)> onRefresh;

  // Types `key` during refresh number `refresh` (counted from 1), pressed or
  // repeated.
  void TypeAt(long refresh, std::string key, KeyStroke stroke = KeyStroke::kPress);
  // Ends the show with `status` when refresh number `refresh` is reached.
  void EndAt(long refresh, int status);

  bool OpenGraphics() override;
  void Refresh(const Display& display, Keyboard& keyboard) override;
  int DrawingWorkPerRefresh() const override { return drawingWorkPerRefresh; }
  void CloseGraphics() override;

  long Refreshes() const { return static_cast<long>(frames_.size()); }
  const std::vector<Frame>& Frames() const { return frames_; }
  int OpenCount() const { return opened_; }
  int CloseCount() const { return closed_; }
  bool Showing() const { return showing_; }

 private:
  std::vector<Frame> frames_;
  std::multimap<long, TypedKey> keys_;
  long endAt_ = -1;
  int endStatus_ = 0;
  int opened_ = 0;
  int closed_ = 0;
  bool showing_ = false;
};

}  // namespace corvantis
