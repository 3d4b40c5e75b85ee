// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The yardstick for the web page's cost: the same program in a page of its
// own that shows the display the plain way, every refresh the whole picture
// converted through the palette into RGBA and put whole on a 2D canvas, then
// a wait for the browser's next display refresh. bench/web_cost.py measures
// it beside the show.

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/web/web_screen.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "show/driver.h"

// The page's side, in web_naive_page.js.
extern "C" {
int naive_page_open();
void naive_page_put(const std::uint32_t* rgba);
void naive_page_wait_refresh();
}

namespace corvantis {
namespace {

class WholePutHost final : public Host {
 public:
  bool OpenGraphics() override { return naive_page_open() != 0; }

  void Refresh(const Display& display, Keyboard&) override {
    const RgbaPalette palette = ToRgba(display.CurrentPalette());
    std::array<std::uint32_t, kAttributeCount> colours{};
    std::memcpy(colours.data(), palette.data(), palette.size());
    const Pixels& pixels = display.PixelBuffer();
    for (std::size_t i = 0; i < pixels.size(); ++i) rgba_[i] = colours[pixels[i] & 0x0FU];
    naive_page_put(rgba_.data());
    naive_page_wait_refresh();
  }

  int DrawingWorkPerRefresh() const override { return kDrawingWorkPerRefresh; }
  void CloseGraphics() override {}

 private:
  std::array<std::uint32_t, kScreenWidth * kScreenHeight> rgba_{};
};

// Faults go to the browser's console; the benchmark only needs the picture.
class LogConsole final : public Console {
 public:
  void WriteLine(std::string_view line) override {
    std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
  }
  void Write(std::string_view text) override {
    std::printf("%.*s", static_cast<int>(text.size()), text.data());
  }
  bool Interactive() const override { return false; }
  void WaitForKey() override {}
};

}  // namespace
}  // namespace corvantis

int main() {
  using namespace corvantis;
  static const std::unique_ptr<WholePutHost> host = std::make_unique<WholePutHost>();
  static LogConsole console;
  static Machine machine(*host);
  return RunShow(machine, console);
}
