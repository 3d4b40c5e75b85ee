// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/hosts.h"
#include "hosts/signals.h"
#include "hosts/standard_console.h"
#include "platform/machine.h"
#include "show/driver.h"

int main() {
  using namespace corvantis;
  InstallEndSignals();
  try {
    // Declared before machine, which is built on it, so it is destroyed after it.
    const std::unique_ptr<Host> host = ChooseHost();
    const std::unique_ptr<Console> console = MakeStandardConsole();
    Machine machine(*host);
    return RunShow(machine, *console);
  } catch (const ShowEnded& ended) {
    // ShowEnded skips RunShow's own return, so its status is the exit status.
    return ended.status;
  }
}
