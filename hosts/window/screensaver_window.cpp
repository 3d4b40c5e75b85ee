// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/screensaver_window.h"

#include <X11/Xlib.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

namespace corvantis {

namespace {

// X resource ids leave their top three bits clear.
constexpr XWindowId kLargestWindowId = 0x1FFFFFFF;

// All of `digits` in `base`, with no sign, space or prefix, as a possible
// window id.
std::optional<XWindowId> ParseDigits(std::string_view digits, int base) {
  XWindowId value = 0;
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value, base);
  if (error != std::errc() || stop != end || value == 0 || value > kLargestWindowId) {
    return std::nullopt;
  }
  return value;
}

// Set while a window is looked up, so that a BadWindow answer is noted here
// rather than ending the process, as Xlib's default handler would.
bool xRequestFailed = false;

int NoteXError(::Display* /*display*/, XErrorEvent* /*error*/) {
  xRequestFailed = true;
  return 0;
}

// Whether `window` exists on the display DISPLAY names and can show a
// picture (an InputOnly window has no pixels, and drawing into one is an
// error), asked over a connection of its own that is closed again before SDL
// starts.
bool WindowCanShow(XWindowId window) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  xRequestFailed = false;
  const auto previous = XSetErrorHandler(NoteXError);
  XWindowAttributes attributes{};
  const Status answered = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return answered != 0 && !xRequestFailed && attributes.c_class == InputOutput &&
         attributes.width > 0 && attributes.height > 0;
}

}  // namespace

std::optional<XWindowId> ParseWindowId(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) return ParseDigits(text.substr(2), 16);
  return ParseDigits(text, 10);
}

std::optional<XWindowId> ScreensaverWindow() {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (value == nullptr) return std::nullopt;
  const std::optional<XWindowId> window = ParseWindowId(value);
  if (!window || !WindowCanShow(*window)) return std::nullopt;
  return window;
}

}  // namespace corvantis
