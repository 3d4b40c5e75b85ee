#include "hosts/terminal/terminal_tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <string>

#include "hosts/signals.h"
#include "hosts/terminal/terminal_replies.h"
#include "hosts/timespec.h"

extern char** environ;

namespace corvantis {

namespace {

using Clock = std::chrono::steady_clock;

// `tmux -V` says one short line.
constexpr std::size_t kLongestLine = 64;

// Starts `tmux -V` in a process group of its own, so that it can be ended
// with everything it starts, writing to `output`; its process id, or -1.
pid_t StartTmux(int output) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The terminal's input is the show's: the command gets none.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  char name[] = "tmux";
  char option[] = "-V";
  char* arguments[] = {name, option, nullptr};
  pid_t child = -1;
  const int failed = posix_spawnp(&child, name, &actions, &attributes, arguments, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? child : -1;
}

// What the command writes to `input` until its first line ends, its output
// does, or `deadline` passes. The end signals are blocked but inside
// ppoll(), so that one arriving just before the wait cannot be missed by it:
// it ends the wait at once.
std::string ReadFirstLine(int input, Clock::time_point deadline) {
  const EndSignalsHeld held;
  std::string line;
  while (PendingEndSignal() == 0 && line.find('\n') == std::string::npos &&
         line.size() < kLongestLine) {
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    const timespec timeout = ToTimespec(left);
    pollfd readable{input, POLLIN, 0};
    const int ready = ppoll(&readable, 1, &timeout, held.Waiting());
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    std::array<char, kLongestLine> bytes{};
    const ssize_t n = read(input, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    line.append(bytes.data(), static_cast<std::size_t>(n));
  }
  return line;
}

}  // namespace

int TmuxCommandVersion(std::chrono::milliseconds patience) {
  EndIfSignalled();
  std::array<int, 2> pipeEnds{};
  if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) return -1;
  const pid_t child = StartTmux(pipeEnds[1]);
  close(pipeEnds[1]);
  std::string line;
  if (child > 0) line = ReadFirstLine(pipeEnds[0], Clock::now() + patience);
  close(pipeEnds[0]);
  if (child > 0) {
    // Done or not, the command and whatever it started end here.
    kill(-child, SIGKILL);
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  EndIfSignalled();
  const std::size_t end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return TmuxVersion(line);
}

}  // namespace corvantis
