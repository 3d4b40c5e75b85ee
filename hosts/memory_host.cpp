/*
 * Keeps a virtual clock in the list of recorded frames: its length is the number of the current
 * refresh, and keys and the end of the show are looked up by that number.
 */
#include "hosts/memory_host.h"

#include <utility>

#include "platform/keyboard.h"

namespace corvantis {

void MemoryHost::TypeAt(long refresh, std::string key) { keys_.emplace(refresh, std::move(key)); }

void MemoryHost::EndAt(long refresh, int status) {
  endAt_ = refresh;
  endStatus_ = status;
}

bool MemoryHost::OpenGraphics() {
  if (!canShowGraphics) return false;
  ++opened_;
  showing_ = true;
  return true;
}

void MemoryHost::Refresh(const Display& display, Keyboard& keyboard) {
  // Recorded before counting, so the first refresh is 1; an end at 1 still types that refresh's
  // keys.
  frames_.push_back(Frame{display.CurrentPalette()});
  const long refresh = Refreshes();
  if (onRefresh) onRefresh(display, refresh);
  const auto [first, last] = keys_.equal_range(refresh);
  for (auto it = first; it != last; ++it) keyboard.Type(it->second);
  if (refresh == endAt_) throw ShowEnded{endStatus_};
}

void MemoryHost::CloseGraphics() {
  ++closed_;
  showing_ = false;
}

}  // namespace corvantis
