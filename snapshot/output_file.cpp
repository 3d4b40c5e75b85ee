// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include "snapshot/error.h"

namespace corvantis {

namespace {

// The temporaries that exist right now, for the signal handler to remove.
// Plain arrays: the handler may only touch async-signal-safe state.
constexpr int kMaxTemporaries = 4;
char gTemporaryPaths[kMaxTemporaries][PATH_MAX];
volatile sig_atomic_t gTemporaryInUse[kMaxTemporaries];

// The signals that stop the tool from outside, on which its temporaries are
// removed before the signal ends it as it would have. Ctrl+C's SIGINT is one
// of them, unlike among the show's end signals (hosts/signals.h), which are
// noted for the show to give its screen back and which leave SIGINT out.
constexpr std::array<int, 4> kCleanupSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void RemoveTemporariesAndEnd(int signalNumber) {
  for (int i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryInUse[i] != 0) unlink(gTemporaryPaths[i]);
  }
  // Then end the way the signal would have ended the process.
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

// Done for every new file rather than once, so that a handler someone reset
// in between is back in place.
void InstallCleanupOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndEnd;
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kCleanupSignals) sigaddset(&action.sa_mask, signalNumber);
  for (const int signalNumber : kCleanupSignals) {
    struct sigaction previous {};
    sigaction(signalNumber, nullptr, &previous);
    // A signal the caller chose to ignore stays ignored.
    if (previous.sa_handler != SIG_IGN && previous.sa_handler != RemoveTemporariesAndEnd) {
      sigaction(signalNumber, &action, nullptr);
    }
  }
}

// Blocks the cleanup signals while the table of temporaries changes.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signalNumber : kCleanupSignals) sigaddset(&set, signalNumber);
    sigprocmask(SIG_BLOCK, &set, &saved_);
  }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

int RegisterTemporary(const std::string& path) {
  if (path.size() >= PATH_MAX) throw SnapshotError("the path " + path + " is too long");
  for (int i = 0; i < kMaxTemporaries; ++i) {
    if (gTemporaryInUse[i] == 0) {
      std::memcpy(gTemporaryPaths[i], path.c_str(), path.size() + 1);
      gTemporaryInUse[i] = 1;
      return i;
    }
  }
  throw SnapshotError("too many files written at once");
}

void ForgetTemporary(int slot) {
  if (slot >= 0) gTemporaryInUse[slot] = 0;
}

std::string Reason() { return std::strerror(errno); }

// The permissions a newly created file gets: read and write for all, less
// the process's umask, as if created with fopen.
mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace

OutputFile::OutputFile(const std::string& folder, const std::string& name)
    : path_(folder + "/" + name) {
  InstallCleanupOnSignals();
  std::vector<char> pattern(folder.begin(), folder.end());
  const std::string suffix = "/." + name + ".XXXXXX";
  pattern.insert(pattern.end(), suffix.begin(), suffix.end());
  pattern.push_back('\0');

  const CleanupSignalsBlocked blocked;
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw SnapshotError("cannot create files in " + Quoted(folder) + ": " + Reason());
  temporaryPath_ = pattern.data();
  try {
    slot_ = RegisterTemporary(temporaryPath_);
  } catch (...) {
    close(fd);
    unlink(temporaryPath_.c_str());
    throw;
  }
  // mkstemp makes the file private; the finished file is an ordinary one.
  if (fchmod(fd, NewFileMode()) == 0) file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    const std::string reason = Reason();
    close(fd);
    Discard();
    throw SnapshotError("cannot write " + Quoted(temporaryPath_) + ": " + reason);
  }
}

OutputFile::~OutputFile() {
  if (!committed_) Discard();
}

void OutputFile::Finish() {
  if (file_ == nullptr) throw SnapshotError("cannot write " + Quoted(path_) + ": already closed");
  std::FILE* file = file_;
  file_ = nullptr;
  errno = 0;
  const bool written = std::fflush(file) == 0 && std::ferror(file) == 0 && fsync(fileno(file)) == 0;
  int error = errno != 0 ? errno : EIO;
  errno = 0;
  const bool closed = std::fclose(file) == 0;
  if (written && !closed) error = errno != 0 ? errno : EIO;
  if (!written || !closed) {
    throw SnapshotError("cannot write " + Quoted(path_) + ": " + std::strerror(error));
  }
}

void OutputFile::Commit() {
  if (file_ != nullptr) Finish();
  const CleanupSignalsBlocked blocked;
  if (std::rename(temporaryPath_.c_str(), path_.c_str()) != 0) {
    throw SnapshotError("cannot put " + Quoted(path_) + " in place: " + Reason());
  }
  committed_ = true;
  ForgetTemporary(slot_);
  slot_ = -1;
}

void OutputFile::CheckReplaceable() const {
  struct stat status {};
  if (lstat(path_.c_str(), &status) != 0) {
    if (errno == ENOENT) return;
    throw SnapshotError("cannot put " + Quoted(path_) + " in place: " + Reason());
  }
  if (S_ISDIR(status.st_mode)) {
    throw SnapshotError("cannot put " + Quoted(path_) + " in place: " + std::strerror(EISDIR));
  }
}

namespace {

// Swaps what two names in one file system stand for, in one step; false
// with errno set where it cannot (ENOENT where either is missing, EINVAL
// where the file system cannot swap).
bool SwapNames(const std::string& a, const std::string& b) {
  return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0;
}

}  // namespace

// Two ways to put two files in place as one, each with its undo beside the
// step it undoes: apart, an undo would be read far from what it mends.
// NOLINTNEXTLINE(readability-function-size)
void CommitTogether(OutputFile& first, OutputFile& second) {
  if (first.file_ != nullptr) first.Finish();
  if (second.file_ != nullptr) second.Finish();
  first.CheckReplaceable();
  second.CheckReplaceable();

  const CleanupSignalsBlocked blocked;
  // The first file goes in place by swapping names with its older version,
  // which waits under the temporary name until the second is in place too:
  // should the second fail, swapping back gives the first name its file
  // again. This needs no permission beyond the renames' own (a hard link to
  // a file of another owner's, or to an immutable one, is refused).
  if (SwapNames(first.temporaryPath_, first.path_)) {
    first.committed_ = true;
    try {
      second.Commit();
    } catch (...) {
      if (SwapNames(first.temporaryPath_, first.path_) ||
          std::rename(first.temporaryPath_.c_str(), first.path_.c_str()) == 0) {
        // The temporary holds the new file again.
        first.committed_ = false;
        first.Discard();
      }
      throw;
    }
    // The temporary name now holds the older version.
    unlink(first.temporaryPath_.c_str());
    ForgetTemporary(first.slot_);
    first.slot_ = -1;
    return;
  }
  if (errno != ENOENT && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
    throw SnapshotError("cannot put " + Quoted(first.path_) + " in place: " + Reason());
  }

  // No older version, or a file system that cannot swap names: a second
  // name for the older version, where one can be made, lets it come back.
  struct stat status {};
  const bool older = lstat(first.path_.c_str(), &status) == 0;
  const std::string kept = first.temporaryPath_ + ".older";
  int keptSlot = older ? RegisterTemporary(kept) : -1;
  if (keptSlot >= 0 && link(first.path_.c_str(), kept.c_str()) != 0) {
    ForgetTemporary(keptSlot);
    keptSlot = -1;
  }
  const auto forgetKept = [&] {
    if (keptSlot < 0) return;
    unlink(kept.c_str());
    ForgetTemporary(keptSlot);
    keptSlot = -1;
  };
  try {
    first.Commit();
  } catch (...) {
    forgetKept();
    throw;
  }
  try {
    second.Commit();
  } catch (...) {
    if (!older) {
      unlink(first.path_.c_str());
    } else if (keptSlot >= 0 && std::rename(kept.c_str(), first.path_.c_str()) == 0) {
      ForgetTemporary(keptSlot);
      keptSlot = -1;
    }
    forgetKept();
    throw;
  }
  forgetKept();
}

void OutputFile::Discard() {
  const CleanupSignalsBlocked blocked;
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporaryPath_.empty()) unlink(temporaryPath_.c_str());
  ForgetTemporary(slot_);
  slot_ = -1;
}

}  // namespace corvantis
