// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/standard_console.h"

#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "hosts/exit_status.h"
#include "hosts/signals.h"
#include "platform/host.h"

namespace corvantis {

namespace {

bool SameFile(int a, int b) {
  struct stat first {};
  struct stat second {};
  return fstat(a, &first) == 0 && fstat(b, &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

class StandardConsole final : public Console {
 public:
  void WriteLine(std::string_view line) override {
    Write(line);
    Write("\n");
  }

  // Where standard output is no terminal, no one may read it: what is
  // written goes to standard error as well, unless that is the same file
  // (`> log 2>&1`), where it would stand twice.
  void Write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    if (isatty(STDOUT_FILENO) != 1 && !SameFile(STDOUT_FILENO, STDERR_FILENO)) {
      std::fwrite(text.data(), 1, text.size(), stderr);
      std::fflush(stderr);
    }
  }

  bool Interactive() const override {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  }

  // One key in raw mode, echo off, then the terminal as it was. An end
  // signal ends the wait (and the program) with its exit status, a terminal
  // that hung up with kLostScreenStatus, as on SIGHUP.
  void WaitForKey() override {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    const int ended = ReadOneKey();
    if (ended == 0) {
      // An escape sequence arrives as several bytes; they belong to this one key.
      usleep(20000);
      tcflush(STDIN_FILENO, TCIFLUSH);
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (ended != kLostScreenStatus) Write("\n");
    if (ended != 0) throw ShowEnded{ended};
  }

 private:
  // 0 once a key was read, else the status to end with. The end signals are
  // blocked except inside ppoll(), so that one arriving just before the wait
  // cannot be missed by it.
  static int ReadOneKey() {
    int status = 0;
    {
      const EndSignalsHeld held;
      for (;;) {
        if (const int number = PendingEndSignal(); number != 0) {
          status = ExitStatusForSignal(number);
          break;
        }
        pollfd readable{STDIN_FILENO, POLLIN, 0};
        const int ready = ppoll(&readable, 1, nullptr, held.Waiting());
        if (ready < 0) {
          if (errno == EINTR) continue;
          break;  // nothing to wait on: the prompt is over
        }
        char key = 0;
        const ssize_t n = read(STDIN_FILENO, &key, 1);
        if (n == 1) break;
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        // End of input or an error: the terminal is gone.
        status = kLostScreenStatus;
        break;
      }
    }
    // One that came after the last wait arrives as they are let in again.
    if (const int number = PendingEndSignal(); number != 0) status = ExitStatusForSignal(number);
    return status;
  }
};

}  // namespace

std::unique_ptr<Console> MakeStandardConsole() { return std::make_unique<StandardConsole>(); }

}  // namespace corvantis
