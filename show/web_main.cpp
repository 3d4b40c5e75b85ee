// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The program in a web page: the show on the web host, its early fault on
// the page's text screen. The native program's main is main.cpp.

#include <memory>

#include "hosts/web/web_host.h"
#include "platform/machine.h"
#include "show/driver.h"

int main() {
  using namespace corvantis;
  // Static: the display's buffers are larger than is wise on the stack, and
  // the page may still read them after main has returned.
  static const std::unique_ptr<Host> host = MakeWebHost();
  static const std::unique_ptr<Console> console = MakePageConsole();
  static Machine machine(*host);
  ShowPixelsToPage(machine.display);
  const int status = RunShow(machine, *console);
  EndPage(status);
  return status;
}
