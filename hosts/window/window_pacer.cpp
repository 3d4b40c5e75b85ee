#include "hosts/window/window_host.h"

namespace corvantis {

std::optional<RefreshPacer::Clock::time_point> RefreshPacer::AfterPresent(Clock::time_point start,
                                                                          Clock::time_point end) {
  if (end - start >= vsyncBlock_) {
    // The display set the pace; the clock takes over from here if it stops.
    due_ = end;
    return std::nullopt;
  }
  Clock::time_point next = due_ ? *due_ + kPeriod : end + kPeriod;
  if (end - next > kPeriod) next = end + kPeriod;
  due_ = next;
  return next;
}

}  // namespace corvantis
