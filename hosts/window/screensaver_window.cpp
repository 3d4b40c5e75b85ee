#include "hosts/window/screensaver_window.h"

#include <X11/Xlib.h>

#include <cstdlib>

namespace corvantis {

namespace {

// X resource ids leave their top three bits clear.
constexpr XWindowId kLargestWindowId = 0x1FFFFFFF;

std::optional<XWindowId> ParseDigits(std::string_view digits, unsigned base) {
  if (digits.empty()) return std::nullopt;
  XWindowId value = 0;
  for (const char c : digits) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a') + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A') + 10;
    } else {
      return std::nullopt;
    }
    value = value * base + digit;
    // Checked at every digit, so that the value never wraps.
    if (value > kLargestWindowId) return std::nullopt;
  }
  if (value == 0) return std::nullopt;
  return value;
}

// Set while a window is looked up, so that a BadWindow answer is noted here
// rather than ending the process, as Xlib's default handler would.
bool xRequestFailed = false;

int NoteXError(::Display* /*display*/, XErrorEvent* /*error*/) {
  xRequestFailed = true;
  return 0;
}

// Whether `window` exists on the display DISPLAY names, asked over a
// connection of its own that is closed again before SDL starts.
bool WindowExists(XWindowId window) {
  ::Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  xRequestFailed = false;
  const auto previous = XSetErrorHandler(NoteXError);
  XWindowAttributes attributes{};
  const Status answered = XGetWindowAttributes(display, window, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return answered != 0 && !xRequestFailed && attributes.width > 0 && attributes.height > 0;
}

}  // namespace

std::optional<XWindowId> ParseWindowId(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    return ParseDigits(text.substr(2), 16);
  }
  return ParseDigits(text, 10);
}

std::optional<XWindowId> ScreensaverWindow() {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (value == nullptr) return std::nullopt;
  const std::optional<XWindowId> window = ParseWindowId(value);
  if (!window || !WindowExists(*window)) return std::nullopt;
  return window;
}

}  // namespace corvantis
