// Shows a known picture in a window on the chosen present path, so that a
// test can compare what reached the X server with what was meant:
//   corvantis_window_picture surface|renderer WIDTH HEIGHT
// Prints "ready" once the picture is up and keeps it up until its standard
// input ends (or a minute has passed); exits 77 where the path is missing.

#include <dlfcn.h>
#include <link.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "platform/display.h"
#include "hosts/window/window_host.h"

namespace corvantis {
namespace {

constexpr int kUnavailable = 77;

// The same picture as window_e2e.py expects: every pixel differs from its
// neighbours, and the palette's components use their low bits.
void DrawPattern(Display& display) {
  display.SetGraphicsMode();
  for (int i = 0; i < kAttributeCount; ++i) {
    display.SetPaletteEntry(i, MakePaletteValue((i * 4 + 3) % 64, 63 - 3 * i, (i * 13 + 5) % 64));
  }
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      display.PlotPixel(static_cast<float>(x), static_cast<float>(y),
                        (x * 5 + y * 3 + x / 7) % kAttributeCount);
    }
  }
}

// Keeps the OpenGL drivers the renderer loaded (Mesa's *_dri.so) loaded to
// the end, so that the leak checker can still name them when it reports
// their allocations at exit and tests/lsan.supp can set them aside; unloaded,
// they would be an unknown module, indistinguishable from anything else.
void KeepGraphicsDriversLoaded() {
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void*) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) dlopen(std::string(name).c_str(), RTLD_LAZY | RTLD_NOLOAD);
        return 0;
      },
      nullptr);
}

bool InputEnded(int waitMilliseconds) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  if (poll(&input, 1, waitMilliseconds) <= 0) return false;
  char byte = 0;
  return read(STDIN_FILENO, &byte, 1) <= 0 || byte == '\n';
}

int Run(std::string_view pathName, int width, int height) {
  const PresentPath path = pathName == "renderer" ? PresentPath::kRenderer : PresentPath::kSurface;
  const std::unique_ptr<WindowPresenter> presenter = OpenWindowPresenter(path, width, height);
  if (presenter == nullptr) {
    std::puts("unavailable");
    return kUnavailable;
  }
  KeepGraphicsDriversLoaded();
  Display display;
  DrawPattern(display);
  for (int i = 0; i < 5; ++i) presenter->Present(display);
  std::puts("ready");
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!InputEnded(50) && std::chrono::steady_clock::now() < end) presenter->Present(display);
  return 0;
}

}  // namespace
}  // namespace corvantis

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: corvantis_window_picture surface|renderer WIDTH HEIGHT\n", stderr);
    return 2;
  }
  return corvantis::Run(argv[1], std::atoi(argv[2]), std::atoi(argv[3]));
}
