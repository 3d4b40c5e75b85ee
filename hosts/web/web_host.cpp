// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The web host: the show in a web page, the program compiled to WebAssembly.
//
// The program's blocking loop runs as written: each refresh presents the
// display and then waits for the browser's next display refresh
// (requestAnimationFrame), the wait suspending the whole WebAssembly stack
// through Asyncify and resuming it from the frame callback. The page's side
// is web_library.js. With WebGL, the indexed picture lives on the GPU as a
// one-byte-per-pixel texture: only rows whose pixels changed are sent again,
// and a pass of the palette ring sends the 16-entry palette alone, 64
// bytes, which the shader looks every pixel up in. Without WebGL, or where
// its renderer is software, a 2D canvas gets an RGBA copy of the picture in
// which only the changed pixels are converted (RgbaPicture); their rectangle
// is put where it is small, else the whole picture (AreaToPut).

#include "hosts/web/web_host.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "hosts/web/web_keys.h"
#include "hosts/web/web_screen.h"
#include "platform/display.h"
#include "platform/keyboard.h"

// The page's side, in web_library.js.
extern "C" {
// Takes the canvas: 1 for WebGL, 2 for a 2D canvas, 0 where neither works.
int corvantis_page_open();
void corvantis_page_present_gl(const std::uint8_t* pixels, int firstRow, int endRow,
                               const std::uint8_t* rgbaPalette, int paletteChanged);
void corvantis_page_present_2d(const std::uint8_t* rgba, int x, int y, int width, int height,
                               const std::uint8_t* rgbaPalette, int firstRow, int endRow);
// Returns at the browser's next display refresh; the stack waits meanwhile.
void corvantis_page_wait_refresh();
void corvantis_page_text_screen();
void corvantis_page_write(const char* text, int lineEnd);
void corvantis_page_ended(int status);
}

namespace corvantis {

namespace {

enum class Path { kNone = 0, kWebGl = 1, kCanvas2d = 2 };

// Keys typed on the page since the last refresh. The page calls in from its
// key handler while the program waits for a refresh.
std::deque<TypedKey>& PendingKeys() {
  static std::deque<TypedKey> keys;
  return keys;
}

// The display's indexed pixels, which the page reads through
// corvantis_display_pixels.
const std::uint8_t* displayPixels = nullptr;

class WebHost final : public Host {
 public:
  bool OpenGraphics() override {
    if (path_ == Path::kNone) path_ = static_cast<Path>(corvantis_page_open());
    shown_.Forget();
    return path_ != Path::kNone;
  }

  void Refresh(const Display& display, Keyboard& keyboard) override {
    if (path_ != Path::kNone) Present(display);
    corvantis_page_wait_refresh();
    for (TypedKey& typed : PendingKeys()) keyboard.Type(std::move(typed.key), typed.stroke);
    PendingKeys().clear();
  }

  int DrawingWorkPerRefresh() const override { return kDrawingWorkPerRefresh; }

  void CloseGraphics() override {
    if (path_ == Path::kNone) return;
    path_ = Path::kNone;
    picture_.reset();
    corvantis_page_text_screen();
  }

 private:
  void Present(const Display& display) {
    const DisplayChanges changes = shown_.Update(display);
    // The canvas keeps what it showed: an unchanged display costs nothing.
    if (!changes.Any()) return;
    if (path_ == Path::kWebGl) {
      const RgbaPalette palette = ToRgba(display.CurrentPalette());
      corvantis_page_present_gl(display.PixelBuffer().data(), changes.firstRow, changes.endRow,
                                palette.data(), changes.attributes != 0 ? 1 : 0);
      return;
    }
    if (!picture_) picture_ = std::make_unique<RgbaPicture>();
    const Rect rect = AreaToPut(picture_->Apply(display, changes));
    if (rect.width > 0) {
      const RgbaPalette palette = ToRgba(display.CurrentPalette());
      corvantis_page_present_2d(picture_->Data(), rect.x, rect.y, rect.width, rect.height,
                                palette.data(), changes.firstRow, changes.endRow);
    }
  }

  Path path_ = Path::kNone;
  ShownDisplay shown_;
  std::unique_ptr<RgbaPicture> picture_;
};

// The console of the early fault: lines on the page's text screen. Nobody
// can be asked for a key there: the page has no system to return to.
class PageConsole final : public Console {
 public:
  void WriteLine(std::string_view line) override { Out(line, true); }
  void Write(std::string_view text) override { Out(text, false); }
  bool Interactive() const override { return false; }
  void WaitForKey() override {}

 private:
  static void Out(std::string_view text, bool lineEnd) {
    const std::string copy(text);
    corvantis_page_write(copy.c_str(), lineEnd ? 1 : 0);
  }
};

}  // namespace

std::unique_ptr<Host> MakeWebHost() { return std::make_unique<WebHost>(); }

std::unique_ptr<Console> MakePageConsole() { return std::make_unique<PageConsole>(); }

void ShowPixelsToPage(const Display& display) { displayPixels = display.PixelBuffer().data(); }

void EndPage(int status) { corvantis_page_ended(status); }

}  // namespace corvantis

// Where the page writes a key press for corvantis_key_down: the key's value
// and its code, each NUL-terminated in its half.
namespace {
constexpr std::size_t kKeyFieldBytes = 64;
char keyBuffer[2 * kKeyFieldBytes];
}  // namespace

extern "C" {

char* corvantis_key_buffer() { return keyBuffer; }

// The display's indexed pixels, for the page's own uses (a lost WebGL
// context, the tests' look at the picture).
const std::uint8_t* corvantis_display_pixels() { return corvantis::displayPixels; }

// A keydown on the page, with its modifiers as bits: 1 Shift, 2 Ctrl, 4 Alt,
// 8 Meta, 16 AltGraph, and bit 32 for a held key's repeat. Returns bit 1 when the page takes the
// press from the browser, bit 2 when it asks for full screen or back, bit 4 when it typed a key.
int corvantis_key_down(int modifiers) {
  using namespace corvantis;
  keyBuffer[kKeyFieldBytes - 1] = '\0';
  keyBuffer[2 * kKeyFieldBytes - 1] = '\0';
  BrowserKey press;
  press.key = std::string_view(keyBuffer, std::strlen(keyBuffer));
  press.code =
      std::string_view(keyBuffer + kKeyFieldBytes, std::strlen(keyBuffer + kKeyFieldBytes));
  press.shift = (modifiers & 1) != 0;
  press.ctrl = (modifiers & 2) != 0;
  press.alt = (modifiers & 4) != 0;
  press.meta = (modifiers & 8) != 0;
  press.altGraph = (modifiers & 16) != 0;
  BrowserKeyPress page = KeyForBrowserKey(press);
  const bool typed = !page.key.empty();
  const KeyStroke stroke = (modifiers & 32) != 0 ? KeyStroke::kRepeat : KeyStroke::kPress;
  if (typed) PendingKeys().push_back(TypedKey{std::move(page.key), stroke});
  return (page.take ? 1 : 0) | (page.togglesFullScreen ? 2 : 0) | (typed ? 4 : 0);
}

}  // extern "C"
