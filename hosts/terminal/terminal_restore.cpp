// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_restore.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "hosts/signals.h"

namespace corvantis {

namespace {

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
// The answers owed, and until when on CLOCK_MONOTONIC, in nanoseconds.
std::atomic<long> answersOwed{0};
std::atomic<long long> answersOwedUntil{0};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<long long>::is_always_lock_free,
              "the signal handlers read them");
volatile std::sig_atomic_t restoreArmed = 0;
volatile std::sig_atomic_t resized = 0;
volatile std::sig_atomic_t continued = 0;

// The signals that end the process at once, by a fault or by abort(): they
// are caught whoever handled them before (a sanitizer, which then reports).
constexpr std::array<int, 5> kCrashSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Every other signal whose default action ends the process, but the end
// signals (noted: the host gives the terminal back itself and exits with
// the signal's status) and SIGINT (ignored); the real-time signals come on top.
// Each is caught only where its action is the default, so that an ignored
// one stays ignored and one that another part handles stays its own.
constexpr std::array<int, 13> kOtherEndingSignals = {SIGTRAP, SIGSYS,  SIGXCPU,  SIGXFSZ, SIGUSR1,
                                                     SIGUSR2, SIGALRM, SIGPIPE,  SIGIO,   SIGVTALRM,
                                                     SIGPROF, SIGPWR,  SIGSTKFLT};

// What each caught ending signal did before, by its number; written before
// its handler is installed, read by that handler only.
std::array<struct sigaction, NSIG> previousEndingActions{};
std::array<bool, NSIG> endingCaught{};
struct sigaction previousResizeAction {};
struct sigaction previousStopAction {};
struct sigaction previousContinueAction {};

// Makes the output non-blocking from an end signal's handler, so that the
// write the show is blocked in, and every later one, returns at once.
void StopBlockingOutput() {
  if (restorer.outputFlags >= 0) fcntl(restorer.output, F_SETFL, restorer.outputFlags | O_NONBLOCK);
}

// Writes as much of the restoring sequence as the terminal takes within
// `patience`, then puts the output's flags back as they were found (the
// open file is shared with the shell). Async-signal-safe: fcntl(), write()
// and poll() only.
void WriteRestoringSequence(std::chrono::milliseconds patience) {
  constexpr int kStepMs = 10;
  const auto patienceMs = patience.count();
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

long long MonotonicNanoseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Counts the device-attributes answers (ESC [ ? digits and semicolons c)
// in the terminal's input as it comes, a sequence cut anywhere.
class AnswerCounter {
 public:
  int Count(const char* bytes, std::size_t length) {
    int answers = 0;
    for (std::size_t i = 0; i < length; ++i) answers += Take(bytes[i]) ? 1 : 0;
    return answers;
  }

 private:
  enum class State { kGround, kEscape, kCsi, kAttributes };

  // Whether `byte` ends an answer.
  bool Take(char byte) {
    if (byte == '\x1b') {
      state_ = State::kEscape;
      return false;
    }
    const State before = state_;
    state_ = State::kGround;
    switch (before) {
      case State::kEscape:
        if (byte == '[') state_ = State::kCsi;
        return false;
      case State::kCsi:
        if (byte == '?') state_ = State::kAttributes;
        return false;
      case State::kAttributes:
        if (byte >= '0' && byte <= ';') state_ = State::kAttributes;
        return byte == 'c';
      case State::kGround:
        return false;
    }
    return false;
  }

  State state_ = State::kGround;
};

// Reads the terminal's input and drops it until the answers it owes have
// come (in the order asked: the last one's end is the end) or are awaited
// no more, `patience` at most. Async-signal-safe: clock_gettime(), poll()
// and read() only.
void LetOwedAnswersIn(std::chrono::milliseconds patience) {
  long owed = answersOwed.load();
  if (owed <= 0) return;
  const long long deadline =
      std::min(answersOwedUntil.load(),
               MonotonicNanoseconds() +
                   std::chrono::duration_cast<std::chrono::nanoseconds>(patience).count());
  AnswerCounter counter;
  std::array<char, 256> bytes{};
  for (int interruptions = 0; owed > 0 && interruptions < 64;) {
    const long long left = deadline - MonotonicNanoseconds();
    if (left <= 0) return;
    pollfd readable{restorer.input, POLLIN, 0};
    const int ready = poll(&readable, 1, static_cast<int>(left / 1'000'000 + 1));
    if (ready < 0 && errno == EINTR) {
      ++interruptions;
      continue;
    }
    if (ready <= 0 || (readable.revents & POLLIN) == 0) return;
    const ssize_t n = read(restorer.input, bytes.data(), bytes.size());
    if (n <= 0) return;
    owed -= counter.Count(bytes.data(), static_cast<std::size_t>(n));
  }
}

// Async-signal-safe: fcntl(), write(), poll(), read() and tcsetattr()
// only. TCSANOW does not wait for output to drain.
void RestoreFromSignal() {
  if (restoreArmed == 0) return;
  restoreArmed = 0;
  WriteRestoringSequence(kPatienceOnSignal);
  LetOwedAnswersIn(kPatienceOnSignal);
  tcsetattr(restorer.input, TCSANOW, &restorer.saved);
}

// Gives the terminal back, then lets the signal do what it did before: the
// default action ends the process once the handler returns (with a core
// where the signal leaves one), a sanitizer's handler reports first. The
// signal stays blocked until then, so that the parent sees the process
// ended by it.
void OnEnding(int number) {
  const int savedErrno = errno;
  RestoreFromSignal();
  sigaction(number, &previousEndingActions[static_cast<std::size_t>(number)], nullptr);
  raise(number);
  errno = savedErrno;
}

bool IsDefault(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_DFL;
}

// Catches the ending signal `number`: always, or only where its action is
// the default. While one ending signal's handler gives the terminal back,
// the others wait: the first to come writes the restoring bytes whole.
void CatchEnding(int number, bool always, const sigset_t& endings) {
  const auto index = static_cast<std::size_t>(number);
  struct sigaction previous {};
  if (sigaction(number, nullptr, &previous) != 0 || (!always && !IsDefault(previous))) return;
  previousEndingActions[index] = previous;
  struct sigaction ending {};
  ending.sa_handler = OnEnding;
  ending.sa_flags = SA_ONSTACK;
  ending.sa_mask = endings;
  if (sigaction(number, &ending, nullptr) == 0) endingCaught[index] = true;
}

// Calls `visit(number, always)` for every ending signal: `always` for those
// caught whatever their action was.
template <typename Visit>
void ForEachEndingSignal(Visit visit) {
  for (const int number : kCrashSignals) visit(number, true);
  for (const int number : kOtherEndingSignals) visit(number, false);
  for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) visit(number, false);
}

void CatchEndingSignals() {
  sigset_t endings;
  sigemptyset(&endings);
  ForEachEndingSignal([&](int number, bool) { sigaddset(&endings, number); });
  ForEachEndingSignal([&](int number, bool always) { CatchEnding(number, always, endings); });
}

void ReleaseEndingSignals() {
  for (std::size_t number = 1; number < endingCaught.size(); ++number) {
    if (!endingCaught[number]) continue;
    sigaction(static_cast<int>(number), &previousEndingActions[number], nullptr);
    endingCaught[number] = false;
  }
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

}  // namespace

void ArmRestore(int input, int output, const termios& saved) {
  restorer.input = input;
  restorer.output = output;
  restorer.outputFlags = fcntl(output, F_GETFL);
  restorer.saved = saved;
  restorer.length = 0;
  restoreArmed = 1;
  SetEndSignalHook(StopBlockingOutput);
}

bool SetRestoreBytes(std::string_view bytes) {
  if (bytes.size() > restorer.sequence.size()) return false;
  // A handler never reads the sequence half written.
  restoreArmed = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  std::memcpy(restorer.sequence.data(), bytes.data(), bytes.size());
  restorer.length = bytes.size();
  std::atomic_signal_fence(std::memory_order_seq_cst);
  restoreArmed = 1;
  return true;
}

void RearmRestore() { restoreArmed = 1; }

void SetAnswersOwed(long answers, std::chrono::steady_clock::time_point until) {
  const auto left = until - std::chrono::steady_clock::now();
  answersOwedUntil.store(MonotonicNanoseconds() +
                         std::chrono::duration_cast<std::chrono::nanoseconds>(left).count());
  answersOwed.store(answers);
}

void RestoreNow(std::chrono::milliseconds patience) {
  restoreArmed = 0;
  SetEndSignalHook(nullptr);
  // Best effort: on a terminal that hung up, or stopped reading, not all of
  // it can be written.
  WriteRestoringSequence(patience);
  LetOwedAnswersIn(patience);
  // Keys typed ahead, and the rest of any sequence, are not for the shell.
  tcflush(restorer.input, TCIFLUSH);
  tcsetattr(restorer.input, TCSANOW, &restorer.saved);
}

void InstallRestoreHandlers() {
  EnsureSignalStack();
  CatchEndingSignals();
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

void RemoveRestoreHandlers() {
  ReleaseEndingSignals();
  sigaction(SIGWINCH, &previousResizeAction, nullptr);
  sigaction(SIGTSTP, &previousStopAction, nullptr);
  sigaction(SIGCONT, &previousContinueAction, nullptr);
}

bool TakeResize() {
  if (resized == 0) return false;
  resized = 0;
  return true;
}

bool TakeContinue() {
  if (continued == 0) return false;
  continued = 0;
  return true;
}

}  // namespace corvantis
