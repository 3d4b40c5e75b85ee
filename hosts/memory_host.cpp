// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/memory_host.h"

#include <utility>

namespace corvantis {

void MemoryHost::TypeAt(long refresh, std::string key, KeyStroke stroke) {
  // Keys given for the same refresh keep the order of the calls, as a multimap puts equal entries
  // last.
  keys_.emplace(refresh, TypedKey{std::move(key), stroke});
}

void MemoryHost::EndAt(long refresh, int status) {
  endAt_ = refresh;
  endStatus_ = status;
}

bool MemoryHost::OpenGraphics() {
  // A refused opening is not counted.
  if (!canShowGraphics) return false;
  ++opened_;
  showing_ = true;
  return true;
}

void MemoryHost::Refresh(const Display& display, Keyboard& keyboard) {
  // Recorded first, so that Refreshes() already counts this refresh: the first one is number 1.
  frames_.push_back(Frame{display.CurrentPalette()});
  const long refresh = Refreshes();
  if (onRefresh) onRefresh(display, refresh);
  const auto [first, last] = keys_.equal_range(refresh);
  for (auto it = first; it != last; ++it) keyboard.Type(it->second.key, it->second.stroke);
  // Comes last, so the final refresh is still recorded and its keys typed.
  if (refresh == endAt_) throw ShowEnded{endStatus_};
}

void MemoryHost::CloseGraphics() {
  ++closed_;
  showing_ = false;
}

}  // namespace corvantis
