// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Which PC key a web page's key press gives, with the same mapping as the
// other hosts, and which presses the page keeps from the browser. Needs no
// browser; the host (hosts/web/web_host.cpp) hands it the page's keydown
// events.

#include <string>
#include <string_view>

namespace corvantis {

// A key press as the page's keydown event has it: `key` is the key's value
// (the character it types, or a name such as "F1" or "ArrowUp"), `code` the
// key's place on the keyboard ("KeyQ").
struct BrowserKey {
  std::string_view key;
  std::string_view code;
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;
  bool altGraph = false;
};

// What the page does with a press: `key` for the keyboard buffer (empty for
// a press that gives none); `take`, whether the page keeps the press from
// the browser; `togglesFullScreen` for Alt+Enter.
struct BrowserKeyPress {
  std::string key;
  bool take = false;
  bool togglesFullScreen = false;
  bool operator==(const BrowserKeyPress&) const = default;
};

// The PC key of a press, with the same mapping as the other hosts, and
// whether the browser keeps it: its own commands (reload, full screen,
// developer tools, Ctrl and Meta shortcuts, Alt with the arrows) reach the
// keyboard buffer too but still do what the browser does with them.
BrowserKeyPress KeyForBrowserKey(const BrowserKey& press);

}  // namespace corvantis
