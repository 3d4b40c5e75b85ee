// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The web host: the show in a web page, the program compiled to WebAssembly.
// The page's side of it is hosts/web/web_library.js; what needs no browser
// is in web_keys.h and web_screen.h.

#include <memory>

#include "platform/console.h"
#include "platform/host.h"

namespace corvantis {

class Display;

// The host on the page's canvas: WebGL where the browser has it, else a 2D
// canvas; one where neither works cannot show the graphics mode.
std::unique_ptr<Host> MakeWebHost();

// The console of the early fault: lines on the page's text screen.
std::unique_ptr<Console> MakePageConsole();

// Lets the page read `display`'s indexed pixels whenever it wants them (a
// lost WebGL context, the tests' look at the picture); before the graphics
// mode opens, since opening it reads them.
void ShowPixelsToPage(const Display& display);

// Tells the page that the program ended with `status`: it stops taking keys
// and asks for a reload.
void EndPage(int status);

}  // namespace corvantis
