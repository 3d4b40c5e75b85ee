// The terminal host: the show in the terminal on standard input and output,
// with libchafa making the picture.
//
// From indexed pixels to the screen: at start the terminal is asked what it
// can do (terminal_replies, terminal_profile); its answers, else its name,
// choose pixels (sixel or kitty images of the whole picture), palette mode
// (character cells drawn once in the terminal's palette entries, one entry
// per attribute, so that a palette step is an OSC 4 of the entries that
// changed) or cells in colours of their own (only the cells that changed).
// Every refresh the painter turns the display's pixels and palette into the
// bytes that bring the terminal up to date, and the host writes them whole
// before the next refresh: a slow terminal slows the show. The bytes that
// give the terminal back (its palette entries, its screen, its modes) are
// ready before anything is changed, for every way out, signals included.

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "hosts/hosts.h"
#include "platform/keyboard.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"
#include "hosts/terminal/terminal_keys.h"
#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_profile.h"
#include "hosts/terminal/terminal_replies.h"

extern char** environ;

namespace corvantis {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kEnterScreen = "\x1b[?1049h\x1b[?25l";
constexpr std::string_view kLeaveScreen = "\x1b[0m\x1b[?25h\x1b[?1049l";
// Kitty keeps images apart from the text; they go before the screen does.
constexpr std::string_view kDeleteKittyImages = "\x1b_Ga=d,d=A\x1b\\";

// What a signal handler needs to give the terminal back: only plain data,
// written before the handlers are armed.
struct Restorer {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  int outputFlags = -1;  // as the show found them, -1 when unknown
  termios saved{};
  // The palette entries back, the kitty images away, the main screen.
  std::array<char, 1024> sequence{};
  std::size_t length = 0;
};

Restorer restorer;
volatile std::sig_atomic_t restoreArmed = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// The signals that end the process at once, by a fault or by abort().
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
std::array<struct sigaction, kCrashSignals.size()> previousCrashActions{};
struct sigaction previousResizeAction {};
struct sigaction previousStopAction {};
struct sigaction previousContinueAction {};

// How long the way out waits for a terminal to take the bytes that give it
// back. Ending on a signal it waits briefly: a terminal that stopped reading
// (a hung connection, a stopped emulator) must not keep the process alive.
constexpr int kPatienceOnSignalMs = 250;
constexpr int kPatienceMs = 5000;

// Makes the output non-blocking from an end signal's handler, so that the
// write the show is blocked in, and every later one, returns at once.
void StopBlockingOutput() {
  if (restorer.outputFlags >= 0) fcntl(restorer.output, F_SETFL, restorer.outputFlags | O_NONBLOCK);
}

// Writes as much of the restoring sequence as the terminal takes within
// `patienceMs`, then puts the output's flags back as they were found (the
// open file is shared with the shell). Async-signal-safe: fcntl(), write()
// and poll() only.
void WriteRestoringSequence(int patienceMs) {
  constexpr int kStepMs = 10;
  const int fd = restorer.output;
  if (restorer.outputFlags >= 0) fcntl(fd, F_SETFL, restorer.outputFlags | O_NONBLOCK);
  std::size_t written = 0;
  int waitedMs = 0;
  for (int interruptions = 0; written < restorer.length && interruptions < 64;) {
    const ssize_t n = write(fd, restorer.sequence.data() + written, restorer.length - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      ++interruptions;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && waitedMs < patienceMs) {
      pollfd writable{fd, POLLOUT, 0};
      poll(&writable, 1, kStepMs);
      waitedMs += kStepMs;
    } else {
      break;
    }
  }
  if (restorer.outputFlags >= 0) fcntl(fd, F_SETFL, restorer.outputFlags);
}

// Async-signal-safe: fcntl(), write(), poll() and tcsetattr() only. TCSANOW
// does not wait for output to drain.
void RestoreFromSignal() {
  if (restoreArmed == 0) return;
  restoreArmed = 0;
  WriteRestoringSequence(kPatienceOnSignalMs);
  tcsetattr(restorer.input, TCSANOW, &restorer.saved);
}

// Gives the terminal back, then lets the signal do what it did before:
// the default action ends the process, a sanitizer's handler reports first.
void OnCrash(int number) {
  const int savedErrno = errno;
  RestoreFromSignal();
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    if (kCrashSignals[i] == number) sigaction(number, &previousCrashActions[i], nullptr);
  }
  raise(number);
  errno = savedErrno;
}

void OnResize(int /*number*/) { resized = 1; }

void OnStop(int number);

void CatchStop() {
  struct sigaction stop {};
  stop.sa_handler = OnStop;
  sigemptyset(&stop.sa_mask);
  sigaction(SIGTSTP, &stop, nullptr);
}

// Stopped from outside (Ctrl+Z itself is only a key here): the terminal is
// given back for the shell, then the process stops as it would have. The
// stop is delivered here, unblocked, rather than after the handler returns,
// so that the handler learns when the kernel drops it: a process group with
// no shell to continue it (started directly by a multiplexer or a service)
// is not stopped. Either way the next refresh takes the terminal again.
void OnStop(int number) {
  const int savedErrno = errno;
  RestoreFromSignal();
  signal(number, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, number);
  raise(number);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // stops here, or is dropped
  continued = 1;
  CatchStop();
  errno = savedErrno;
}

// Going on after a stop: the next refresh takes the terminal again.
void OnContinue(int /*number*/) {
  continued = 1;
  CatchStop();
}

// The crash handlers run on a stack of their own, so that a stack overflow
// still gives the terminal back; a sanitizer may have set one up already.
void EnsureSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  alignas(16) static char stack[64 * 1024];
  stack_t own{};
  own.ss_sp = stack;
  own.ss_size = sizeof stack;
  sigaltstack(&own, nullptr);
}

void InstallHandlers() {
  EnsureSignalStack();
  struct sigaction crash {};
  crash.sa_handler = OnCrash;
  crash.sa_flags = SA_ONSTACK;
  sigemptyset(&crash.sa_mask);
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &crash, &previousCrashActions[i]);
  }
  struct sigaction resize {};
  resize.sa_handler = OnResize;
  sigemptyset(&resize.sa_mask);
  sigaction(SIGWINCH, &resize, &previousResizeAction);
  sigaction(SIGTSTP, nullptr, &previousStopAction);
  if (previousStopAction.sa_handler != SIG_IGN) CatchStop();
  struct sigaction resume {};
  resume.sa_handler = OnContinue;
  sigemptyset(&resume.sa_mask);
  sigaction(SIGCONT, &resume, &previousContinueAction);
}

void RemoveHandlers() {
  for (std::size_t i = 0; i < kCrashSignals.size(); ++i) {
    sigaction(kCrashSignals[i], &previousCrashActions[i], nullptr);
  }
  sigaction(SIGWINCH, &previousResizeAction, nullptr);
  sigaction(SIGTSTP, &previousStopAction, nullptr);
  sigaction(SIGCONT, &previousContinueAction, nullptr);
}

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

// The version of the tmux the show runs in, from `tmux -V`; -1 if unknown.
int TmuxCommandVersion() {
  FILE* command = popen("tmux -V 2>/dev/null", "r");
  if (command == nullptr) return -1;
  std::array<char, 64> line{};
  const bool read = std::fgets(line.data(), static_cast<int>(line.size()), command) != nullptr;
  pclose(command);
  if (!read) return -1;
  std::string_view text = line.data();
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return TmuxVersion(text);
}

timespec ToTimespec(Clock::duration duration) {
  if (duration < Clock::duration::zero()) duration = Clock::duration::zero();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(duration).count();
  timespec result{};
  result.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  result.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  return result;
}

// The terminal is gone (hung up, closed): the show ends as on SIGHUP.
[[noreturn]] void EndForLostTerminal() {
  EndIfSignalled();
  throw ShowEnded{128 + SIGHUP};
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
  void AskTerminal();
  TerminalSize QuerySize() const;
  void Fit();
  void Restore();
  void TakeTerminalAgain();
  void WriteAll(std::string_view bytes);
  void WaitForNextRefresh(Keyboard& keyboard);
  void ReadKeys(short events, Keyboard& keyboard);
  void TypeKeys(Keyboard& keyboard);

  int input_ = STDIN_FILENO;
  int output_ = STDOUT_FILENO;
  bool open_ = false;
  termios saved_{};
  TerminalReplies replies_;
  std::unique_ptr<TerminalProfile> profile_;
  std::unique_ptr<TerminalPainter> painter_;
  std::string frame_;
  TerminalKeyDecoder decoder_;
  TerminalKeyDecoder::Keys keys_;
  Clock::time_point lastByte_{};
  RefreshClock clock_;
};

bool TerminalHost::OpenGraphics() {
  if (open_) return true;
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
  if (tcgetattr(input_, &saved_) != 0) return false;
  const termios raw = RawMode(saved_);
  termios now{};
  if (tcsetattr(input_, TCSANOW, &raw) != 0 || tcgetattr(input_, &now) != 0 || !IsRaw(now)) {
    tcsetattr(input_, TCSANOW, &saved_);
    return false;
  }

  // The terminal is raw from here on, so every way out gives it back, even
  // during the wait for its replies: for now only its modes, since nothing
  // else has changed yet.
  restorer.input = input_;
  restorer.output = output_;
  restorer.outputFlags = fcntl(output_, F_GETFL);
  restorer.saved = saved_;
  restorer.length = 0;
  restoreArmed = 1;
  InstallHandlers();
  SetEndSignalHook(StopBlockingOutput);
  open_ = true;

  // The painter hands libchafa only the cells that changed: for so few,
  // threads cost more CPU time than they save.
  chafa_set_n_threads(1);
  AskTerminal();
  Fit();

  // The palette entries go back before anything else: on every way out,
  // no colour of the user's stays changed.
  std::string leave = profile_->PaletteRestore();
  // Kitty images may come with any later fit, so they always go.
  const TerminalAbilities& abilities = profile_->Abilities();
  if (abilities.kitty && !abilities.multiplexed) leave += kDeleteKittyImages;
  leave += kLeaveScreen;
  if (leave.size() > restorer.sequence.size()) leave = kLeaveScreen;
  // A handler never reads the sequence half written.
  restoreArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(restorer.sequence.data(), leave.data(), leave.size());
  restorer.length = leave.size();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restoreArmed = 1;

  WriteAll(kEnterScreen);
  clock_ = RefreshClock();
  return true;
}

// Sends the queries and reads the replies until the device attributes come
// (asked last) or the wait is over. Keys typed meanwhile go to the decoder.
void TerminalHost::AskTerminal() {
  const winsize window = [&] {
    winsize w{};
    if (ioctl(output_, TIOCGWINSZ, &w) != 0) w = winsize{};
    return w;
  }();
  const bool printable = QueriesPrintable(environ);
  WriteAll(StartupQueries(kFirstPaletteEntry, printable ? kAttributeCount : 0, printable,
                          window.ws_xpixel == 0 || window.ws_ypixel == 0));
  replies_ = TerminalReplies{};
  ReplyReader reader;
  std::string typed;
  const Clock::time_point deadline = Clock::now() + kReplyWait;
  while (!replies_.deviceAttributes) {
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
  // A window size in pixels holds only for the size in cells it came with:
  // what lasts through a resize is the cell's.
  if (replies_.cellPixelWidth == 0 && replies_.windowPixelWidth > 0 && window.ws_col > 0 &&
      window.ws_row > 0) {
    replies_.cellPixelWidth = replies_.windowPixelWidth / window.ws_col;
    replies_.cellPixelHeight = replies_.windowPixelHeight / window.ws_row;
  }
  if (!typed.empty()) {
    lastByte_ = Clock::now();
    decoder_.Feed(typed, keys_);
  }
  const bool tmuxUnnamed = std::getenv("TMUX") != nullptr && TmuxVersion(replies_.version) < 0;
  profile_ =
      std::make_unique<TerminalProfile>(replies_, environ, tmuxUnnamed ? TmuxCommandVersion() : -1);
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
  // Where the kernel knows no pixels, the cell size the terminal told.
  if ((size.pixelWidth == 0 || size.pixelHeight == 0) && replies_.cellPixelWidth > 0 &&
      replies_.cellPixelHeight > 0) {
    size.pixelWidth = replies_.cellPixelWidth * size.columns;
    size.pixelHeight = replies_.cellPixelHeight * size.rows;
  }
  return size;
}

// Lays the picture out for the terminal's size as it is now; the next frame
// clears the screen and draws it all.
void TerminalHost::Fit() {
  const TerminalSize size = QuerySize();
  const TerminalGraphics graphics = ChooseGraphics(profile_->Abilities(), size);
  painter_ = std::make_unique<TerminalPainter>(graphics, size, profile_->Info(), profile_->Depth());
}

void TerminalHost::Restore() {
  if (!open_) return;
  open_ = false;
  restoreArmed = 0;
  SetEndSignalHook(nullptr);
  // Best effort: on a terminal that hung up, or stopped reading, not all of
  // it can be written.
  WriteRestoringSequence(PendingEndSignal() != 0 ? kPatienceOnSignalMs : kPatienceMs);
  // Keys typed ahead, and the rest of any sequence, are not for the shell.
  tcflush(input_, TCIFLUSH);
  tcsetattr(input_, TCSANOW, &saved_);
  RemoveHandlers();
}

// After a stop the shell had the terminal: raw mode, the alternate screen and
// the whole picture again, at the size the terminal has now.
void TerminalHost::TakeTerminalAgain() {
  continued = 0;
  const termios raw = RawMode(saved_);
  tcsetattr(input_, TCSANOW, &raw);
  restoreArmed = 1;
  WriteAll(kEnterScreen);
  resized = 1;
}

// One frame in as few write() calls as the terminal takes it; blocking, so
// that a slow terminal slows the show instead of piling output up. An end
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
  if (open_) {
    if (continued != 0) TakeTerminalAgain();
    if (resized != 0) {
      resized = 0;
      Fit();
    }
    frame_.clear();
    painter_->Paint(display, frame_);
    if (!frame_.empty()) WriteAll(frame_);
  }
  WaitForNextRefresh(keyboard);
}

// Waits for the next tick of the 60 Hz clock, reading keys all the while.
// The frame has been written in full by now, so a terminal that reads
// slowly makes the refresh late and the clock starts afresh from there.
void TerminalHost::WaitForNextRefresh(Keyboard& keyboard) {
  using std::chrono::milliseconds;
  const Clock::time_point written = Clock::now();
  const Clock::time_point due = clock_.AfterPresent(written, written).value_or(written);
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
      if (ready > 0)
        ReadKeys(readable.revents, keyboard);
      else if (ready < 0 && errno != EINTR)
        nanosleep(&timeout, nullptr);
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
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(n)), keys_);
    TypeKeys(keyboard);
    return;
  }
  // Readable with nothing to read is the end of the input: a hang-up.
  if (n == 0 || (errno != EINTR && errno != EAGAIN)) EndForLostTerminal();
}

void TerminalHost::TypeKeys(Keyboard& keyboard) {
  for (std::string& key : keys_) keyboard.Type(std::move(key));
  keys_.clear();
}

}  // namespace

std::unique_ptr<Host> MakeTerminalHost() {
  if (isatty(STDIN_FILENO) != 1 || isatty(STDOUT_FILENO) != 1) return nullptr;
  return std::make_unique<TerminalHost>();
}

}  // namespace corvantis
