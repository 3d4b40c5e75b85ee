#include "hosts/signals.h"

#include <csignal>
#include <initializer_list>

#include "platform/host.h"

namespace corvantis {

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

void NoteSignal(int number) {
  if (pendingSignal == 0) pendingSignal = number;
}

}  // namespace

void InstallEndSignals() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (const int number : {SIGTERM, SIGHUP, SIGQUIT}) sigaction(number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, nullptr);
}

int PendingEndSignal() { return pendingSignal; }

void EndIfSignalled() {
  const int number = pendingSignal;
  if (number != 0) throw ShowEnded{128 + number};
}

}  // namespace corvantis
