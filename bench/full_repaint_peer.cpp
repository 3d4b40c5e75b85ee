// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The yardstick for the window host's cost: the same finished picture and
// the same palette ring in a full-screen SDL window surface, shown the plain
// SDL way: the pixels in an 8-bit surface with the palette set on it,
// blitted whole into a 32-bit picture of the window's format, that scaled
// into the window surface (SDL scales only between like formats) and the
// whole window surface handed to the X server at every refresh, on a steady
// 60 Hz clock.
// bench/window_cost.py measures it beside the show.
//   corvantis_full_repaint_peer [SECONDS]
// Prints "ready" once its first frame is up; ends after SECONDS (default
// 60) or on SIGTERM.

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "hosts/picture/picture_scaler.h"
#include "platform/display.h"
#include "platform/palette_colours.h"
#include "tests/scene/finished_picture.h"

namespace {

volatile std::sig_atomic_t ended = 0;

SDL_Rect ToSdl(const corvantis::Rect& r) { return {r.x, r.y, r.width, r.height}; }

void End(int) { ended = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace corvantis;
  using Clock = std::chrono::steady_clock;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 60;
  std::signal(SIGTERM, End);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The window surface as an XShm image, as the show's surface path has it.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Rect bounds{0, 0, kScreenWidth, kScreenHeight};
  SDL_GetDisplayBounds(0, &bounds);
  SDL_Window* window = SDL_CreateWindow("Corvantis peer", bounds.x, bounds.y, bounds.w, bounds.h,
                                        SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_Surface* surface = window != nullptr ? SDL_GetWindowSurface(window) : nullptr;
  if (surface == nullptr || surface->format->BytesPerPixel != 4) {
    std::fprintf(stderr, "no 32-bit window surface: %s\n", SDL_GetError());
    return 1;
  }
  SDL_ShowCursor(SDL_DISABLE);
  Display display;
  DrawFinishedPicture(display);
  SDL_Surface* indexed =
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8);
  if (indexed == nullptr) return 1;
  for (int y = 0; y < kScreenHeight; ++y) {
    std::memcpy(static_cast<std::uint8_t*>(indexed->pixels) + y * indexed->pitch,
                display.PixelBuffer().data() + y * kScreenWidth, kScreenWidth);
  }
  SDL_Surface* picture =
      SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 32, surface->format->format);
  if (picture == nullptr) return 1;
  SDL_Rect place = ToSdl(FitPicture(surface->w, surface->h));
  SDL_FillRect(surface, nullptr, 0);

  const auto period =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  Clock::time_point due = Clock::now();
  int lit = kFirstRingAttribute;
  bool first = true;
  while (ended == 0 && Clock::now() < end) {
    StepPaletteRing(display, lit);
    SDL_Color colours[kAttributeCount];
    const RgbPalette rgb = ToRgbPalette(display.CurrentPalette());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
      colours[i] = {rgb[i].red, rgb[i].green, rgb[i].blue, 255};
    }
    SDL_SetPaletteColors(indexed->format->palette, colours, 0, kAttributeCount);
    SDL_BlitSurface(indexed, nullptr, picture, nullptr);
    SDL_BlitScaled(picture, nullptr, surface, &place);
    SDL_UpdateWindowSurface(window);
    if (first) {
      std::puts("ready");
      std::fflush(stdout);
      first = false;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      if (event.type == SDL_WINDOWEVENT) {
        surface = SDL_GetWindowSurface(window);
        if (surface == nullptr) return 1;
        place = ToSdl(FitPicture(surface->w, surface->h));
      }
    }
    due += period;
    const Clock::time_point now = Clock::now();
    if (now - due > period) due = now + period;
    std::this_thread::sleep_until(due);
  }
  SDL_FreeSurface(picture);
  SDL_FreeSurface(indexed);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
