#include "hosts/terminal/terminal_pace.h"

#include <algorithm>

namespace corvantis {

bool TerminalPace::Ready(Clock::time_point now) {
  if (answered_ == asked_ || silent_) return true;
  if (now - lastAsked_ < kAnswerWait) return false;
  // What is owed is taken as lost: an answer that still comes counts for
  // a later query, which lets at most one frame more through.
  answered_ = asked_;
  silent_ = true;
  return true;
}

void TerminalPace::StartUnanswered(Clock::time_point now) {
  startOwed_ = true;
  startAsked_ = now;
}

void TerminalPace::Sent(Clock::time_point now, bool timed) {
  if (timed) {
    leadQuery_ = ++asked_;
    trailQuery_ = asked_ + 1;
    leadAnswer_.reset();
  }
  ++asked_;
  lastAsked_ = now;
}

void TerminalPace::Answered(long answers, Clock::time_point now) {
  if (answers <= 0) return;
  silent_ = false;
  if (startOwed_) {
    startOwed_ = false;
    if (--answers == 0) return;
  }
  const long last = std::min(asked_, answered_ + answers);
  if (answered_ < leadQuery_ && leadQuery_ <= last) leadAnswer_ = now;
  if (answered_ < trailQuery_ && trailQuery_ <= last && leadAnswer_) {
    frameTime_ = now - *leadAnswer_;
    leadAnswer_.reset();
  }
  answered_ = last;
}

long TerminalPace::AnswersOwed() const {
  return (startOwed_ ? 1 : 0) + (silent_ ? 0 : asked_ - answered_);
}

std::optional<TerminalPace::Clock::time_point> TerminalPace::OwedUntil() const {
  std::optional<Clock::time_point> until;
  if (startOwed_) until = startAsked_ + kAnswerWait;
  if (answered_ != asked_ && !silent_) {
    const Clock::time_point frames = lastAsked_ + kAnswerWait;
    until = until ? std::max(*until, frames) : frames;
  }
  return until;
}

std::optional<TerminalPace::Clock::duration> TerminalPace::TakeFrameTime() {
  std::optional<Clock::duration> time = frameTime_;
  frameTime_.reset();
  return time;
}

void TerminalPace::Forget() {
  startOwed_ = false;
  answered_ = asked_;
  silent_ = false;
  leadQuery_ = trailQuery_ = 0;
  leadAnswer_.reset();
  frameTime_.reset();
}

CostTrial::CostTrial(TerminalGraphics shown)
    : stage_(shown == TerminalGraphics::kPalette ? Stage::kPalette : Stage::kDone) {
  samples_.reserve(kSamples);
}

std::optional<TerminalGraphics> CostTrial::Timed(Duration time) {
  if (stage_ == Stage::kDone) return std::nullopt;
  samples_.push_back(time);
  if (samples_.size() < kSamples) return std::nullopt;
  const auto middle = samples_.begin() + static_cast<std::ptrdiff_t>(kSamples / 2);
  std::nth_element(samples_.begin(), middle, samples_.end());
  const Duration median = *middle;
  samples_.clear();
  if (stage_ == Stage::kPalette) {
    if (median <= kCostlyStep) {
      stage_ = Stage::kDone;
      return std::nullopt;
    }
    paletteStep_ = median;
    stage_ = Stage::kCells;
    return TerminalGraphics::kCells;
  }
  stage_ = Stage::kDone;
  if (median < paletteStep_) return std::nullopt;
  return TerminalGraphics::kPalette;
}

}  // namespace corvantis
