#pragma once

#include <chrono>
#include <optional>
#include <vector>

#include "hosts/terminal/terminal_layout.h"

namespace corvantis {

// When the next frame may go to the terminal: once the terminal has taken
// the last one in. Every frame goes with a device-attributes query after
// it, which the terminal answers once it has read (and drawn) everything
// before it, in the order asked; a frame comes no sooner than the answers
// for every query before it, and the refresh clock sets the fastest pace.
// A slow or large terminal gets fewer frames, each bringing it up to the
// display as it is then, and never a backlog.
//
// A terminal that has not answered for kAnswerWait (it never does, or an
// answer was lost) is owed nothing more: the frames go by the clock alone
// until it answers again.
//
// The terminal's time for a frame: a timed frame goes with a query before
// it as well. The first answer comes after the link's round trip, the
// second once the terminal has taken the frame in too: the time between
// the two is the terminal's, whatever the link's delay.
//
// Plain bookkeeping over the times the host tells it; no clock of its own.
class TerminalPace {
 public:
  using Clock = std::chrono::steady_clock;

  // Longer than a round trip over any link the show is used through.
  static constexpr std::chrono::milliseconds kAnswerWait{1000};

  // Whether the next frame may go out at `now`: every query answered, or
  // none answered for kAnswerWait.
  bool Ready(Clock::time_point now);
  // Whether a frame sent now can be timed: nothing is owed, so that the
  // next answers are the frame's.
  bool CanTime() const { return !startOwed_ && answered_ == asked_ && !silent_; }
  // The start's queries went out at `now` and their device attributes
  // have not come by the end of its wait: their answer is owed before any
  // frame's, but the first frame does not wait for it.
  void StartUnanswered(Clock::time_point now);
  // A frame went out at `now` with a query after it, and where `timed`
  // with one before it too.
  void Sent(Clock::time_point now, bool timed = false);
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
  // The terminal was given back and taken again (a stop): what it still
  // owed went to the shell.
  void Forget();

 private:
  bool startOwed_ = false;
  Clock::time_point startAsked_{};
  long asked_ = 0;
  long answered_ = 0;
  Clock::time_point lastAsked_{};
  bool silent_ = false;
  // The numbers of the timed frame's two queries (counted from 1), the
  // first one's answer and the frame's time.
  long leadQuery_ = 0;
  long trailQuery_ = 0;
  std::optional<Clock::time_point> leadAnswer_;
  std::optional<Clock::duration> frameTime_;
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
