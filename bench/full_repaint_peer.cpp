// The yardstick for the window host's cost: the same finished picture and
// the same palette ring in a full-screen SDL window surface, but converted
// and scaled whole and handed to the X server whole at every refresh, on a
// steady 60 Hz clock. bench/window_cost.py measures it beside the show.
//   corvantis_full_repaint_peer [SECONDS]
// Prints "ready" once its first frame is up; ends after SECONDS (default
// 60) or on SIGTERM.

#include <SDL.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "hosts/window/window_host.h"
#include "platform/display.h"
#include "tests/scene/finished_picture.h"

namespace {

volatile std::sig_atomic_t ended = 0;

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
  PictureScaler scaler;
  scaler.SetTarget(FitPictureInWindow(surface->w, surface->h));
  SDL_FillRect(surface, nullptr, 0);

  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60));
  const Clock::time_point end =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  Clock::time_point due = Clock::now();
  int lit = 1;
  bool first = true;
  while (ended == 0 && Clock::now() < end) {
    StepPaletteRing(display, lit);
    PixelLookup lookup{};
    const Palette& palette = display.CurrentPalette();
    for (std::size_t i = 0; i < lookup.size(); ++i) {
      lookup[i] = SDL_MapRGB(surface->format, ExpandComponent(RedOf(palette[i])),
                             ExpandComponent(GreenOf(palette[i])), ExpandComponent(BlueOf(palette[i])));
    }
    scaler.Draw(display.PixelBuffer(), lookup, static_cast<std::uint32_t*>(surface->pixels),
                surface->pitch / 4);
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
        scaler.SetTarget(FitPictureInWindow(surface->w, surface->h));
      }
    }
    due += period;
    const Clock::time_point now = Clock::now();
    if (now - due > period) due = now + period;
    std::this_thread::sleep_until(due);
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
