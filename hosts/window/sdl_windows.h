// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The SDL windows the picture is shown in: the show's own, as large as the
// desktop, and one of a given size, each made for a present path. The window
// host opens them, and so do the tool windows (tool_window.h).

#include <SDL.h>

#include "hosts/picture/picture_geometry.h"
#include "hosts/window/window_presenters.h"

namespace corvantis {

// The window's size when not full screen: twice the picture where that fits
// the desktop `window` is on (the first where `window` is null), else the
// picture's own size.
Size WindowedSize(SDL_Window* window);

// A resizable `width` x `height` window centred on the desktop, for `path`,
// with SDL's window `flags` added; null where SDL cannot make it.
SDL_Window* OpenWindow(int width, int height, Uint32 flags, PresentPath path);

// The show's window, on the first display: a borderless window as large as
// the desktop, which covers the screen already where no window manager
// runs (a kiosk, Xvfb). The host makes it full screen once the first frame
// is up: SDL waits up to a tenth of a second for a window manager to agree,
// and with none there, that wait would come before the first frame. `flags`
// adds to SDL's window flags (SDL_WINDOW_HIDDEN). A desktop that refuses
// one that large still gets a window, of WindowedSize().
SDL_Window* OpenShowWindow(PresentPath path, Uint32 flags = 0);

}  // namespace corvantis
