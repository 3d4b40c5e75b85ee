// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_pace.h"

#include <algorithm>

namespace corvantis {

bool TerminalPace::Ready(Clock::time_point now) {
  if (answered_ == asked_ || silent_) return true;
  if (flights_.size() < FramesAllowed() && bytesInFlight_ < kBytesInFlight) return true;
  if (now - lastAsked_ < kAnswerWait) return false;
  // What is owed is taken as lost: an answer that still comes counts for
  // a later query, which lets at most a few frames more through.
  silent_ = true;
  trusted_ = false;
  NothingOwed();
  return true;
}

bool TerminalPace::CanTime() const {
  return !startOwed_ && !silent_ && trusted_ && answered_ >= trailQuery_;
}

void TerminalPace::StartUnanswered(Clock::time_point now) {
  startOwed_ = true;
  startAsked_ = now;
}

void TerminalPace::Sent(Clock::time_point now, bool timed, std::size_t bytes) {
  if (timed) {
    leadQuery_ = ++asked_;
    trailQuery_ = asked_ + 1;
    leadSent_ = now;
    leadAnswer_.reset();
    sinceTimed_ = 0;
  } else {
    ++sinceTimed_;
  }
  ++asked_;
  lastAsked_ = now;
  flights_.push_back(Flight{asked_, now, bytes});
  bytesInFlight_ += bytes;
  // A silent terminal is sent frames by the clock: only the last few are
  // kept, for the answers that may come again.
  if (flights_.size() > kMostInFlight) {
    bytesInFlight_ -= flights_.front().bytes;
    flights_.pop_front();
  }
}

void TerminalPace::Answered(long answers, Clock::time_point now) {
  if (answers <= 0) return;
  silent_ = false;
  if (startOwed_) {
    startOwed_ = false;
    if (--answers == 0) return;
  }
  const long last = std::min(asked_, answered_ + answers);
  if (answered_ < leadQuery_ && leadQuery_ <= last) {
    leadAnswer_ = now;
    if (trusted_) TakeRoundTrip(now - leadSent_);
  }
  if (answered_ < trailQuery_ && trailQuery_ <= last && leadAnswer_) {
    frameTime_ = now - *leadAnswer_;
    terminalTime_ = frameTime_;
    ++times_;
    leadAnswer_.reset();
  }
  while (!flights_.empty() && flights_.front().lastQuery <= last) {
    if (trusted_) TakeRoundTrip(now - flights_.front().sent);
    bytesInFlight_ -= flights_.front().bytes;
    flights_.pop_front();
  }
  answered_ = last;
  if (answered_ == asked_) trusted_ = true;
}

void TerminalPace::TakeRoundTrip(Clock::duration time) {
  roundTrips_[roundTripCount_ % kRoundTrips] = time;
  ++roundTripCount_;
}

std::optional<TerminalPace::Clock::duration> TerminalPace::RoundTrip() const {
  if (roundTripCount_ == 0) return std::nullopt;
  const auto end =
      roundTrips_.begin() + static_cast<std::ptrdiff_t>(std::min(roundTripCount_, kRoundTrips));
  return *std::min_element(roundTrips_.begin(), end);
}

std::size_t TerminalPace::FramesAllowed() const {
  const std::optional<Clock::duration> roundTrip = RoundTrip();
  if (!trusted_ || !roundTrip || !terminalTime_) return 1;
  const Clock::duration work = *terminalTime_;
  // Near the refresh clock's pace or slower the terminal itself is what
  // holds frames back: more in flight would only wait in it.
  if (2 * work >= refresh_) return 1;
  // The frames sent while one goes there and back: one each refresh.
  const auto link =
      static_cast<std::size_t>((*roundTrip + work + refresh_ - Clock::duration(1)) / refresh_);
  const std::size_t byWork = work > Clock::duration::zero()
                                 ? static_cast<std::size_t>(kWorkInFlight / work)
                                 : kMostInFlight;
  return std::clamp<std::size_t>(std::min(link, byWork), 1, kMostInFlight);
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

// What was measured holds: the link and the terminal are the same.
void TerminalPace::Forget() {
  startOwed_ = false;
  silent_ = false;
  trusted_ = true;
  NothingOwed();
  frameTime_.reset();
}

// Every query counted as answered: no frame in flight, none being timed.
void TerminalPace::NothingOwed() {
  answered_ = asked_;
  flights_.clear();
  bytesInFlight_ = 0;
  leadQuery_ = trailQuery_ = 0;
  leadAnswer_.reset();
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
