// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/sdl_windows.h"

#include <algorithm>

#include "hosts/picture/window_title.h"
#include "platform/display.h"

namespace corvantis {

// Creates the windows the picture is drawn in, on an SDL video subsystem that must already be
// running; the caller owns what it gets. OpenShowWindow() tries a desktop-sized window first and
// falls back to OpenWindow() at the size WindowedSize() picks. For a 640x480 picture, that is
// 1280x960 if the usable area holds it, but 640x480 if the area is 1279 wide.
Size WindowedSize(SDL_Window* window) {
  const int display = window != nullptr ? std::max(SDL_GetWindowDisplayIndex(window), 0) : 0;
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(display, &usable) == 0 && usable.w >= 2 * kScreenWidth &&
      usable.h >= 2 * kScreenHeight) {
    return {2 * kScreenWidth, 2 * kScreenHeight};
  }
  return {kScreenWidth, kScreenHeight};
}

SDL_Window* OpenWindow(int width, int height, Uint32 flags, PresentPath path) {
  flags |= SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  if (path == PresentPath::kRenderer) flags |= SDL_WINDOW_OPENGL;
  return SDL_CreateWindow(kWindowTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                          height, flags);
}

SDL_Window* OpenShowWindow(PresentPath path, Uint32 flags) {
  SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
  // The result goes unchecked: where SDL has no bounds to give, the picture's own size set above
  // stands.
  SDL_GetDisplayBounds(0, &bounds);
  Uint32 desktop = flags | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
  if (path == PresentPath::kRenderer) desktop |= SDL_WINDOW_OPENGL;
  SDL_Window* window =
      SDL_CreateWindow(kWindowTitle, bounds.x, bounds.y, bounds.w, bounds.h, desktop);
  if (window == nullptr) {
    // Passes `flags`, not `desktop`, so this window keeps its border.
    const Size size = WindowedSize(nullptr);
    window = OpenWindow(size.width, size.height, flags, path);
  }
  return window;
}

}  // namespace corvantis
