// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal host: the show in the terminal on standard input and output,
// with libchafa making the picture.
//
// From indexed pixels to the screen: at start, on the alternate screen, the
// terminal is asked what it can do (terminal_replies, terminal_profile;
// inside tmux, the terminal outside it too, through tmux: terminal_tmux);
// its answers, else its name, choose pixels (sixel or kitty images of the whole
// picture; once it stands, one for each step of the palette ring, made once
// and then sent again as sixels or switched to as kitty's animation
// frames), palette mode (character cells drawn once in the terminal's
// palette entries, one entry per attribute, so that a palette step is an
// OSC 4 for each entry that changed; inside tmux, set on the terminal
// outside, where tmux passes them on and the pane is alone on screen) or
// cells in colours of their own (only the cells that changed).
// A refresh due once the terminal has taken in all but the last few
// (terminal_pace: a device-attributes query after each frame, its answer
// awaited; a few in flight to fill a long link's round trip), and at most
// at the refresh clock's pace: the painter then turns the display's
// pixels and palette into the bytes that bring the terminal up to date,
// whatever passes of the light went by since, and the host writes them
// whole. A slow or large terminal gets fewer frames, never a backlog, and
// keys are read all the while. Where a palette step costs the terminal a
// long time, cells are tried, and kept where they cost it less. Replies
// that come after the start's wait are used when their device attributes
// come: the profile anew, and the mode with it. What gives the terminal
// back (its modes, its palette entries, its screen) is armed before
// anything is changed, for every way out, signals included
// (terminal_restore).

#include <chafa.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/environment.h"
#include "hosts/exit_status.h"
#include "hosts/hosts.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"
#include "hosts/terminal/terminal_console_font.h"
#include "hosts/terminal/terminal_keys.h"
#include "hosts/terminal/terminal_pace.h"
#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_profile.h"
#include "hosts/terminal/terminal_replies.h"
#include "hosts/terminal/terminal_restore.h"
#include "hosts/terminal/terminal_tmux.h"
#include "hosts/timespec.h"
#include "platform/display.h"
#include "platform/keyboard.h"

extern char** environ;

namespace corvantis {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
// The screen is cleared and the cursor put at the top before the main
// screen comes back: where there is no alternate screen (GNU screen as it
// comes, mosh), nothing of the picture stays; where there is one, the
// cleared screen is left behind all the same.
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

// No echo, no line editing, no signal or flow-control keys: every key
// arrives as bytes, at once.
termios RawMode(const termios& cooked) {
  termios raw = cooked;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  return raw;
}

bool IsRaw(const termios& mode) {
  return (mode.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (mode.c_iflag & (IXON | ICRNL)) == 0;
}

// The terminal is gone (hung up, closed): the show ends as on SIGHUP.
[[noreturn]] void EndForLostTerminal() {
  EndIfSignalled();
  throw ShowEnded{kLostScreenStatus};
}

class TerminalHost final : public Host {
 public:
  TerminalHost() = default;
  ~TerminalHost() override { Restore(); }
  TerminalHost(const TerminalHost&) = delete;
  TerminalHost& operator=(const TerminalHost&) = delete;

  bool OpenGraphics() override;
  void Refresh(const Display& display, Keyboard& keyboard) override;
  int DrawingWorkPerRefresh() const override { return kDrawingWorkPerRefresh; }
  void CloseGraphics() override { Restore(); }

 private:
  bool EnterRawMode();
  void AskTerminal(bool outsideAsked);
  std::string ReadReplies(bool outsideAsked);
  void TakeCellSizeFromWindow();
  void MakeProfile();
  bool Hear(std::string_view bytes);
  void UseLateReplies();
  void WeighCost();
  TerminalSize QuerySize() const;
  void Fit();
  void Show(TerminalGraphics graphics);
  void MakePainter();
  bool Present(const Display& display);
  std::string LeavingBytes() const;
  void TellWhatIsOwed() const;
  void Restore();
  void TakeTerminalAgain();
  void WriteAll(std::string_view bytes);
  void WaitForNextRefresh(Keyboard& keyboard, int ticks);
  void ReadKeys(short events, Keyboard& keyboard);
  void TypeKeys(Keyboard& keyboard);

  int input_ = STDIN_FILENO;
  int output_ = STDOUT_FILENO;
  bool open_ = false;
  termios saved_{};
  // The window's size when the start's queries went out, which a reply of
  // its size in pixels holds for.
  winsize askedWindow_{};
  TerminalReplies replies_;
  // The replies that the key decoder hands out after the start.
  ReplyReader laterReplies_;
  std::string replyBytes_;
  // What the terminal's text can show, found at the start.
  TerminalText text_;
  std::unique_ptr<TerminalProfile> profile_;
  TerminalSize size_;
  TerminalGraphics graphics_ = TerminalGraphics::kCells;
  std::unique_ptr<TerminalPainter> painter_;
  CostTrial trial_{TerminalGraphics::kCells};
  // Whether the timed frame in flight is one of the trial's.
  bool trialTimed_ = false;
  std::string frame_;
  // What the next frame begins with.
  std::string frameStart_;
  TerminalKeyDecoder decoder_;
  TerminalKeyDecoder::Keys keys_;
  Clock::time_point lastByte_{};
  RefreshClock clock_;
  TerminalPace pace_;
};

bool TerminalHost::OpenGraphics() {
  if (open_) return true;
  const char* term = EnvironmentValue("TERM");
  if (term == nullptr || std::strcmp(term, "dumb") == 0) return false;
  if (!EnterRawMode()) return false;

  // The terminal is raw from here on, so every way out gives it back, even
  // during the wait for its replies: for now only its modes, since nothing
  // else has changed yet.
  ArmRestore(input_, output_, saved_);
  InstallRestoreHandlers();
  open_ = true;

  // The painter hands libchafa only the cells that changed: for so few,
  // threads cost more CPU time than they save.
  chafa_set_n_threads(1);
  // The queries go to the alternate screen, which the first frame clears: a
  // terminal that prints one it does not know leaves nothing of it on the
  // user's screen. Those for the terminal outside tmux go before: tmux
  // drops a passthrough while its pane waits to be redrawn, as it does
  // after a switch of screens, and prints none.
  SetRestoreBytes(kLeaveScreen);
  // Not of a virtual console, which would print them.
  const bool outsideAsked = PaletteAskedThroughTmux(environ) && !IsVirtualConsole(output_);
  if (outsideAsked) WriteAll(TmuxOutsideQueries(kFirstPaletteEntry, PaletteEntriesAsked(environ)));
  WriteAll(kEnterScreen);
  AskTerminal(outsideAsked);
  Fit();
  SetRestoreBytes(LeavingBytes());
  clock_ = RefreshClock();
  return true;
}

// Raw mode, or the modes as they were and false where the terminal does not
// take it.
bool TerminalHost::EnterRawMode() {
  if (tcgetattr(input_, &saved_) != 0) return false;
  const termios raw = RawMode(saved_);
  termios now{};
  if (tcsetattr(input_, TCSANOW, &raw) != 0 || tcgetattr(input_, &now) != 0 || !IsRaw(now)) {
    tcsetattr(input_, TCSANOW, &saved_);
    return false;
  }
  return true;
}

// What gives the terminal back, as far as bytes can: its palette entries,
// its text without images, its main screen.
std::string TerminalHost::LeavingBytes() const {
  // The palette entries go back before anything else: on every way out,
  // no colour of the user's stays changed.
  std::string leave = profile_->PaletteRestore();
  // Kitty images may come with any later fit, so they always go, before
  // the screen does.
  const TerminalAbilities& abilities = profile_->Abilities();
  if (abilities.kitty && !abilities.multiplexed) leave += kDeleteKittyImages;
  leave += kLeaveScreen;
  return leave;
}

// Sends the queries and reads the replies until the device attributes come
// (asked last; where `outsideAsked`, also the last answer of the terminal
// outside tmux) or the wait is over. Keys typed meanwhile go to the decoder.
void TerminalHost::AskTerminal(bool outsideAsked) {
  if (ioctl(output_, TIOCGWINSZ, &askedWindow_) != 0) askedWindow_ = winsize{};
  // A virtual console is the Linux console whatever TERM says: it is asked
  // none of the queries it would print, and its font's map is read.
  text_ = TerminalText{};
  text_.virtualConsole = IsVirtualConsole(output_);
  if (text_.virtualConsole) text_.fontMap = ReadConsoleFontMap(output_);
  text_.codeset = LocaleCodeset();
  WriteAll(StartupQueries(kFirstPaletteEntry,
                          text_.virtualConsole || outsideAsked ? 0 : PaletteEntriesAsked(environ),
                          !text_.virtualConsole && KittyQueryWanted(environ),
                          askedWindow_.ws_xpixel == 0 || askedWindow_.ws_ypixel == 0));
  replies_ = TerminalReplies{};
  const std::string typed = ReadReplies(outsideAsked);
  TakeCellSizeFromWindow();
  // The start waits no longer for a slow terminal: what it has not
  // answered yet may still come, late or in pieces, and the decoder takes
  // it whole until the device attributes come, before any frame's answer.
  lastByte_ = Clock::now();
  if (!replies_.deviceAttributes) {
    decoder_.AwaitReplies();
    pace_.StartUnanswered(lastByte_);
  }
  Hear(typed);
  MakeProfile();
}

// A window size in pixels holds only for the size in cells it came with:
// what lasts through a resize is the cell's.
void TerminalHost::TakeCellSizeFromWindow() {
  if (replies_.cellPixelWidth == 0 && replies_.windowPixelWidth > 0 && askedWindow_.ws_col > 0 &&
      askedWindow_.ws_row > 0) {
    replies_.cellPixelWidth = replies_.windowPixelWidth / askedWindow_.ws_col;
    replies_.cellPixelHeight = replies_.windowPixelHeight / askedWindow_.ws_row;
  }
}

void TerminalHost::MakeProfile() {
  // The painter keeps what it needs of the profile it was made with.
  profile_ = std::make_unique<TerminalProfile>(replies_, environ, text_);
}

// What the terminal sent after the start: its keys to keys_, its replies
// into replies_ (the start's late ones, the answers the frames wait for).
// True where the start's replies have all come with these bytes.
bool TerminalHost::Hear(std::string_view bytes) {
  replyBytes_.clear();
  decoder_.Feed(bytes, keys_, replyBytes_);
  if (replyBytes_.empty()) return false;
  const bool late = !replies_.deviceAttributes;
  const long before = replies_.deviceAttributesReplies;
  std::string none;  // whole sequences: nothing of them is a key
  laterReplies_.Feed(replyBytes_, replies_, none);
  pace_.Answered(replies_.deviceAttributesReplies - before, Clock::now());
  return late && replies_.deviceAttributes;
}

// The start's replies came after its wait, all of them now that their
// device attributes have: the terminal is known anew, and shown in the mode
// that fits it from this frame on (cells at once, palette or pixels from
// now), with what gives it back taking in what it told.
void TerminalHost::UseLateReplies() {
  TakeCellSizeFromWindow();
  MakeProfile();
  SetRestoreBytes(LeavingBytes());
  Fit();
}

// A timed frame's cost to the terminal, for the trial of palette mode
// against cells.
void TerminalHost::WeighCost() {
  if (const std::optional<Clock::duration> time = pace_.TakeFrameTime(); time && trialTimed_) {
    trialTimed_ = false;
    if (const std::optional<TerminalGraphics> cheaper = trial_.Timed(*time)) Show(*cheaper);
  }
}

// Reads the replies into replies_ until the device attributes come (and,
// where `outsideAsked`, the last answer of the terminal outside tmux) or
// kReplyWait is over; what is no reply comes back, to be typed.
std::string TerminalHost::ReadReplies(bool outsideAsked) {
  ReplyReader reader;
  std::string typed;
  const Clock::time_point deadline = Clock::now() + kReplyWait;
  while (!replies_.deviceAttributes || (outsideAsked && !replies_.cursorReported)) {
    const Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    const timespec timeout = ToTimespec(deadline - now);
    pollfd readable{input_, POLLIN, 0};
    const int ready = ppoll(&readable, 1, &timeout, nullptr);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (readable.revents & POLLIN) == 0) break;
    std::array<char, 512> bytes{};
    const ssize_t n = read(input_, bytes.data(), bytes.size());
    if (n <= 0) break;
    reader.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)), replies_, typed);
  }
  reader.Finish(typed);
  return typed;
}

TerminalSize TerminalHost::QuerySize() const {
  winsize window{};
  if (ioctl(output_, TIOCGWINSZ, &window) != 0 && ioctl(input_, TIOCGWINSZ, &window) != 0) {
    window = winsize{};
  }
  TerminalSize size;
  size.columns = window.ws_col > 0 ? window.ws_col : 80;
  size.rows = window.ws_row > 0 ? window.ws_row : 24;
  size.pixelWidth = window.ws_xpixel;
  size.pixelHeight = window.ws_ypixel;
  // Where the kernel knows no pixels, the cell size the terminal told: no
  // more than a window's largest side, so that the product stays in range.
  static_assert(static_cast<long long>(kLargestWindowPixels) * USHRT_MAX <= INT_MAX);
  if ((size.pixelWidth == 0 || size.pixelHeight == 0) && replies_.cellPixelWidth > 0 &&
      replies_.cellPixelHeight > 0) {
    size.pixelWidth = replies_.cellPixelWidth * size.columns;
    size.pixelHeight = replies_.cellPixelHeight * size.rows;
  }
  return size;
}

// Lays the picture out for the terminal's size as it is now; the next frame
// clears the screen and draws it all. Palette entries that palette mode no
// longer shows go back with that frame, before its cells, not only on the
// way out: through tmux, the panes now beside the show's would show them
// too.
void TerminalHost::Fit() {
  size_ = QuerySize();
  const TerminalGraphics graphics = ChooseGraphics(profile_->Abilities(), size_);
  if (painter_ != nullptr && graphics_ == TerminalGraphics::kPalette &&
      graphics != TerminalGraphics::kPalette) {
    frameStart_ += profile_->PaletteRestore();
  }
  graphics_ = graphics;
  MakePainter();
  trial_ = CostTrial(graphics_);
  trialTimed_ = false;
}

// From palette mode to cells or back, at the same size. Cells show colours
// of their own: the palette entries go back first, in the same write as
// the cells.
void TerminalHost::Show(TerminalGraphics graphics) {
  if (graphics_ == TerminalGraphics::kPalette) frameStart_ = profile_->PaletteRestore();
  graphics_ = graphics;
  MakePainter();
}

void TerminalHost::MakePainter() {
  painter_ = std::make_unique<TerminalPainter>(graphics_, size_, profile_->Info(),
                                               profile_->Depth(), profile_->Characters(),
                                               profile_->Abilities().paletteThroughTmux);
}

void TerminalHost::Restore() {
  if (!open_) return;
  open_ = false;
  RestoreNow(PendingEndSignal() != 0 ? kPatienceOnSignal : kPatience);
  RemoveRestoreHandlers();
}

// After a stop the shell had the terminal: raw mode and the alternate screen
// again; the caller fits the picture to the size the terminal has now.
void TerminalHost::TakeTerminalAgain() {
  const termios raw = RawMode(saved_);
  tcsetattr(input_, TCSANOW, &raw);
  RearmRestore();
  pace_.Forget();
  WriteAll(kEnterScreen);
}

// One frame in as few write() calls as the terminal takes it; blocking, so
// that a terminal that stops reading (and answering) holds the show up
// instead of output piling up. An end
// signal interrupts the write (and makes the output non-blocking): the rest
// of the frame is dropped.
void TerminalHost::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    EndIfSignalled();
    const ssize_t n = write(output_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      // Someone made the terminal non-blocking: wait until it takes more.
      pollfd writable{output_, POLLOUT, 0};
      poll(&writable, 1, 100);
      continue;
    }
    EndForLostTerminal();
  }
}

void TerminalHost::Refresh(const Display& display, Keyboard& keyboard) {
  // A palette step through tmux costs the terminal outside more than its
  // own bytes (at 80x24 some 140 bytes for a passthrough of 54, 5 KB for
  // 4 KB of changed cells): one comes at most every other tick. tmux
  // answers the frame's query itself, so the pace alone would not space
  // them out.
  bool stepThroughTmux = false;
  if (open_) {
    const bool continued = TakeContinue();
    if (continued) TakeTerminalAgain();
    if (TakeResize() || continued) Fit();
    if (pace_.Ready(Clock::now()) && Present(display)) {
      stepThroughTmux = profile_->Abilities().tmux && painter_->ColoursOnly();
    }
    TellWhatIsOwed();
  }
  WaitForNextRefresh(keyboard, stepThroughTmux ? 2 : 1);
}

// What the terminal still owes, for every way out to let in before the
// shell has the terminal.
void TerminalHost::TellWhatIsOwed() const {
  const std::optional<Clock::time_point> until = pace_.OwedUntil();
  SetAnswersOwed(until ? pace_.AnswersOwed() : 0, until.value_or(Clock::time_point{}));
}

// The frame that brings the terminal up to the display, with the query
// whose answer tells that the terminal has taken it in; a step of the light
// on trial is timed. Whether a frame went.
bool TerminalHost::Present(const Display& display) {
  frame_.swap(frameStart_);
  frameStart_.clear();
  painter_->Paint(display, frame_);
  if (frame_.empty()) return false;
  // The trial times each step of the light it can; other frames are timed
  // now and then for the pace, and not those the trial would have.
  const bool forTrial = trial_.Wanted() && painter_->ColoursOnly() && pace_.CanTime();
  const bool timed = forTrial || (pace_.TimeWanted() && !(trial_.Wanted() && pace_.TerminalTime()));
  if (timed) trialTimed_ = forTrial;
  if (timed) frame_.insert(0, kDeviceAttributesQuery);
  frame_ += kDeviceAttributesQuery;
  WriteAll(frame_);
  pace_.Sent(Clock::now(), timed, frame_.size());
  return true;
}

// Waits for the `ticks`-th next tick of the 60 Hz clock, reading keys all
// the while. The frame has been written in full by now, so a terminal that
// reads slowly makes the refresh late and the clock starts afresh from
// there.
void TerminalHost::WaitForNextRefresh(Keyboard& keyboard, int ticks) {
  using std::chrono::milliseconds;
  const Clock::time_point written = Clock::now();
  Clock::time_point due = clock_.AfterPresent(written, written).value_or(written);
  for (int tick = 1; tick < ticks; ++tick) due = clock_.AfterPresent(due, due).value_or(due);
  TypeKeys(keyboard);  // those typed while the terminal answered the start
  for (;;) {
    EndIfSignalled();
    Clock::time_point now = Clock::now();
    Clock::time_point wakeUp = due;
    const milliseconds patience = decoder_.Patience();
    if (open_ && patience > milliseconds::zero()) wakeUp = std::min(wakeUp, lastByte_ + patience);
    const timespec timeout = ToTimespec(wakeUp - now);
    if (open_) {
      pollfd readable{input_, POLLIN, 0};
      const int ready = ppoll(&readable, 1, &timeout, nullptr);
      if (ready > 0) {
        ReadKeys(readable.revents, keyboard);
      } else if (ready < 0 && errno != EINTR) {
        nanosleep(&timeout, nullptr);
      }
    } else {
      nanosleep(&timeout, nullptr);
    }
    now = Clock::now();
    if (open_ && patience > milliseconds::zero()) {
      decoder_.Idle(std::chrono::duration_cast<milliseconds>(now - lastByte_), keys_);
      TypeKeys(keyboard);
    }
    if (now >= due) break;
  }
  EndIfSignalled();
}

void TerminalHost::ReadKeys(short events, Keyboard& keyboard) {
  if ((events & POLLIN) == 0) {
    if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0) EndForLostTerminal();
    return;
  }
  std::array<char, 256> bytes{};
  const ssize_t n = read(input_, bytes.data(), bytes.size());
  if (n > 0) {
    lastByte_ = Clock::now();
    if (Hear(std::string_view(bytes.data(), static_cast<std::size_t>(n)))) UseLateReplies();
    TellWhatIsOwed();
    WeighCost();
    TypeKeys(keyboard);
    return;
  }
  // Readable with nothing to read is the end of the input: a hang-up.
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) EndForLostTerminal();
}

void TerminalHost::TypeKeys(Keyboard& keyboard) {
  // A terminal's bytes say nothing of a held key's repeats.
  for (std::string& key : keys_) keyboard.Type(std::move(key), KeyStroke::kUnmarked);
  keys_.clear();
}

}  // namespace

std::unique_ptr<Host> MakeTerminalHost() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return nullptr;
  return std::make_unique<TerminalHost>();
}

}  // namespace corvantis
