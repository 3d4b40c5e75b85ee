// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "hosts/refresh_clock.h"
#include "hosts/terminal/terminal_layout.h"

namespace corvantis {

// When the next frame may go to the terminal: once the terminal has taken
// in all but a few of those before it. Every frame goes with a
// device-attributes query after it, which the terminal answers once it has
// read (and drawn) everything before it, in the order asked; the refresh
// clock sets the fastest pace. A slow or large terminal gets fewer frames,
// each bringing it up to the display as it is then, and never a backlog.
//
// Frames in flight: a link's round trip is not the terminal's work, and
// with one frame in flight a long link alone would set the pace (through a
// 150 ms round trip, 6 frames a second: the light, ten passes further each
// frame, would seem to stand still). So as many frames go unanswered as fill
// one round trip at the refresh clock's pace, as long as what they cost the
// terminal stays small: at most kWorkInFlight of its time, kBytesInFlight
// of bytes and kMostInFlight frames. A terminal that takes half a refresh
// or more for a frame sets the pace itself, with one frame in flight; so
// does one not yet timed.
//
// A terminal that has not answered for kAnswerWait (it never does, or an
// answer was lost) is owed nothing more: the frames go by the clock alone
// until it answers again.
//
// The terminal's time for a frame: a timed frame goes with a query before
// it as well. Its first answer comes once the terminal has taken in what
// came before (after the link's round trip at least), the second once it
// has taken the frame in too: the time between the two is the terminal's,
// whatever the link's delay and the frames before. The round trip is the
// least time any of the last kRoundTrips answers took.
//
// Plain bookkeeping over the times the host tells it; no clock of its own.
class TerminalPace {
 public:
  using Clock = std::chrono::steady_clock;

  // Longer than a round trip over any link the show is used through.
  static constexpr std::chrono::milliseconds kAnswerWait{1000};
  // Enough to keep the refresh rate through a round trip of 250 ms, as far
  // as links of terminals in use go.
  static constexpr std::size_t kMostInFlight = 16;
  // What a terminal may still have to take in when the show ends or a key
  // comes: a few refreshes' worth, never noticed.
  static constexpr std::chrono::milliseconds kWorkInFlight{50};
  // A few frames of cells (about 4 KB each at 80x24); a pixel frame goes
  // alone.
  static constexpr std::size_t kBytesInFlight = 32 * 1024;
  // A frame is timed once in so many, to follow the terminal's cost; more
  // often while no time is known.
  static constexpr long kTimedEvery = 64;
  static constexpr std::size_t kRoundTrips = 16;

  explicit TerminalPace(Clock::duration refresh = RefreshClock::kPeriod) : refresh_(refresh) {}

  // Whether the next frame may go out at `now`: fewer frames in flight
  // than FramesAllowed, or none answered for kAnswerWait.
  bool Ready(Clock::time_point now);
  // Whether a frame sent now can be timed: the answers are known to be
  // whose they are, and no timed frame is in flight.
  bool CanTime() const;
  // Whether the next frame is due to be timed for the pace's own sake.
  bool TimeWanted() const { return CanTime() && (times_ < 2 || sinceTimed_ >= kTimedEvery); }
  // The start's queries went out at `now` and their device attributes
  // have not come by the end of its wait: their answer is owed before any
  // frame's, but the first frame does not wait for it.
  void StartUnanswered(Clock::time_point now);
  // A frame of `bytes` went out at `now` with a query after it, and where
  // `timed` with one before it too.
  void Sent(Clock::time_point now, bool timed = false, std::size_t bytes = 0);
  // `answers` device-attributes answers came at `now`.
  void Answered(long answers, Clock::time_point now);
  // How many answers are still owed, and until when they are awaited;
  // nothing where none is. Before the show gives the terminal back they are
  // let in, so that none reaches the shell (terminal_restore).
  long AnswersOwed() const;
  std::optional<Clock::time_point> OwedUntil() const;
  // The terminal's time for the last timed frame, once both its answers
  // came; each only once.
  std::optional<Clock::duration> TakeFrameTime();
  // How many frames may be in flight now, by the round trip and the
  // terminal's time for a frame as measured.
  std::size_t FramesAllowed() const;
  std::optional<Clock::duration> RoundTrip() const;
  std::optional<Clock::duration> TerminalTime() const { return terminalTime_; }
  // The terminal was given back and taken again (a stop): what it still
  // owed went to the shell.
  void Forget();

 private:
  void NothingOwed();
  struct Flight {
    long lastQuery;
    Clock::time_point sent;
    std::size_t bytes;
  };

  void TakeRoundTrip(Clock::duration time);

  Clock::duration refresh_;
  bool startOwed_ = false;
  Clock::time_point startAsked_{};
  long asked_ = 0;
  long answered_ = 0;
  Clock::time_point lastAsked_{};
  bool silent_ = false;
  // False from a silence on, until every query was answered: till then an
  // answer may be one owed from before, and says nothing of when.
  bool trusted_ = true;
  std::deque<Flight> flights_;
  std::size_t bytesInFlight_ = 0;
  // The numbers of the timed frame's two queries (counted from 1), when it
  // went, the first one's answer and the frame's time.
  long leadQuery_ = 0;
  long trailQuery_ = 0;
  Clock::time_point leadSent_{};
  std::optional<Clock::time_point> leadAnswer_;
  std::optional<Clock::duration> frameTime_;
  std::optional<Clock::duration> terminalTime_;
  long times_ = 0;
  long sinceTimed_ = 0;
  std::array<Clock::duration, kRoundTrips> roundTrips_{};
  std::size_t roundTripCount_ = 0;
};

// Palette mode or cells, by what a pass of the light costs the terminal.
// In palette mode a pass changes two palette entries, and some terminals
// repaint their whole screen for each (xterm: the larger the screen, the
// longer); cells change only the cells of the two streak colours. Where a
// palette step takes the terminal longer than kCostlyStep, cells are
// tried; they stay where a pass costs the terminal less in them, and
// palette mode comes back otherwise, for good. Each mode's cost is the
// median of kSamples timed passes.
class CostTrial {
 public:
  using Duration = TerminalPace::Clock::duration;

  // Half a refresh at 60 Hz: a terminal busy that long for each step of the
  // light takes most of a core (its display server as much again).
  static constexpr std::chrono::milliseconds kCostlyStep{8};
  static constexpr std::size_t kSamples = 15;

  // A trial of the mode `shown`, the one the terminal's abilities chose;
  // only palette mode has one.
  explicit CostTrial(TerminalGraphics shown);

  // Whether frames of a pass are to be timed.
  bool Wanted() const { return stage_ != Stage::kDone; }
  // A pass's frame took the terminal `time`: the mode to show from now on,
  // where it changes.
  std::optional<TerminalGraphics> Timed(Duration time);

 private:
  enum class Stage { kPalette, kCells, kDone };

  Stage stage_;
  std::vector<Duration> samples_;
  Duration paletteStep_{};
};

}  // namespace corvantis
