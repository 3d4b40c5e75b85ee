// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/end_watchdog.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>

#include "hosts/exit_status.h"
#include "hosts/signals.h"
#include "hosts/timespec.h"

namespace corvantis {

namespace {

// Posted from the end signals' handler (sem_post is async-signal-safe) and
// on disarming. Made once and never destroyed: a handler that runs on
// another thread may still post as the watchdog is disarmed; what it posts
// is drained when the next watchdog is armed.
sem_t wakeup;
std::once_flag wakeupMade;

std::atomic<bool> disarmed{false};
std::atomic<long> graceMilliseconds{0};

void WakeWatchdog() { sem_post(&wakeup); }

// The watchdog's thread, all signals blocked: it waits for an end signal,
// then for the grace period, and ends the process unless it was disarmed
// meanwhile. Later signals change nothing: the first one's grace counts.
void* Watch(void* /*unused*/) {
  while (PendingEndSignal() == 0) {
    if (sem_wait(&wakeup) != 0 && errno != EINTR) return nullptr;
    if (disarmed.load()) return nullptr;
  }
  const timespec deadline =
      TimespecAfter(CLOCK_MONOTONIC, std::chrono::milliseconds(graceMilliseconds.load()));
  for (;;) {
    const int waited = sem_clockwait(&wakeup, CLOCK_MONOTONIC, &deadline);
    const bool timedOut = waited != 0 && errno == ETIMEDOUT;
    if (disarmed.load()) return nullptr;
    if (timedOut) _exit(ExitStatusForSignal(PendingEndSignal()));
  }
}

}  // namespace

EndWatchdog::EndWatchdog(std::chrono::milliseconds grace) {
  std::call_once(wakeupMade, [] { sem_init(&wakeup, 0, 0); });
  while (sem_trywait(&wakeup) == 0) {
  }
  disarmed.store(false);
  graceMilliseconds.store(static_cast<long>(grace.count()));
  // Signals go to the show's own thread, where they interrupt what it waits
  // in, as they did before there was a watchdog.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  running_ = pthread_create(&thread_, nullptr, Watch, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  // Without a thread, end signals are only noted, as without a watchdog.
  if (!running_) return;
  SetEndSignalHook(WakeWatchdog);
  if (PendingEndSignal() != 0) WakeWatchdog();
}

EndWatchdog::~EndWatchdog() {
  if (!running_) return;
  SetEndSignalHook(nullptr);
  disarmed.store(true);
  sem_post(&wakeup);
  pthread_join(thread_, nullptr);
}

}  // namespace corvantis
