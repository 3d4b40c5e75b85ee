#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string_view>

#include "platform/console.h"

namespace corvantis {

namespace {

class StandardConsole final : public Console {
 public:
  void WriteLine(std::string_view line) override {
    Write(line);
    Write("\n");
  }

  void Write(std::string_view text) override {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  bool Interactive() const override {
    return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
  }

  // One key in raw mode, echo off, then the terminal as it was.
  void WaitForKey() override {
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) return;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    tcflush(STDIN_FILENO, TCIFLUSH);
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    // An escape sequence arrives as several bytes; they belong to this one key.
    usleep(20000);
    tcflush(STDIN_FILENO, TCIFLUSH);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    Write("\n");
  }
};

}  // namespace

std::unique_ptr<Console> MakeStandardConsole() { return std::make_unique<StandardConsole>(); }

}  // namespace corvantis
