// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/signals.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <csignal>

#include "hosts/exit_status.h"
#include "platform/host.h"

namespace corvantis {

namespace {

// Atomic rather than volatile sig_atomic_t: the window host's watchdog
// thread reads it too. Lock-free, so the handler may write it.
std::atomic<int> pendingSignal{0};
std::atomic<EndSignalHook> endSignalHook{nullptr};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<EndSignalHook>::is_always_lock_free);

// Only the first end signal is kept: the exchange succeeds only while the value is 0, so a SIGHUP
// after SIGTERM changes nothing, though the hook runs again. errno is restored because the handler
// may interrupt code about to read it.
void NoteSignal(int number) {
  const int savedErrno = errno;
  int none = 0;
  pendingSignal.compare_exchange_strong(none, number);
  if (const EndSignalHook hook = endSignalHook.load()) hook();
  errno = savedErrno;
}

}  // namespace

void InstallEndSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : kEndSignals) sigaction(number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
}

EndSignalsHeld::EndSignalsHeld() {
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (const int number : kEndSignals) sigaddset(&endSignals, number);
  // Fills `original_`, which `waiting_` then copies, so other signals the thread had blocked stay
  // blocked during a wait.
  pthread_sigmask(SIG_BLOCK, &endSignals, &original_);
  waiting_ = original_;
  for (const int number : kEndSignals) sigdelset(&waiting_, number);
}

// The mask belongs to a thread, so destruction must happen on the constructing one.
EndSignalsHeld::~EndSignalsHeld() { pthread_sigmask(SIG_SETMASK, &original_, nullptr); }

void SetEndSignalHook(EndSignalHook hook) { endSignalHook.store(hook); }

int PendingEndSignal() { return pendingSignal.load(); }

// The noted signal is not cleared, so each later call throws again.
void EndIfSignalled() {
  const int number = pendingSignal.load();
  if (number != 0) throw ShowEnded{ExitStatusForSignal(number)};
}

}  // namespace corvantis
