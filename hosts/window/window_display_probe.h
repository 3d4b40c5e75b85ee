#pragma once

// SDL video on the desktop, and the look at the display that decides the
// present path. Only the window host's own files include this.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace corvantis {

// Whether DISPLAY or WAYLAND_DISPLAY names a desktop at all.
bool DesktopNamed();

// Starts SDL video on the desktop that DISPLAY or WAYLAND_DISPLAY names, and
// no other (see window_display_probe.cpp); false where there is none.
bool StartVideo();
// StartVideo() on `driver` alone (empty: the desktop drivers), retried for
// a while, for an X server that is resetting.
bool StartVideoPatiently(const std::string& driver);
void QuitVideo();

// What a look at the display found.
enum class Probe : unsigned char { kNoDisplay, kSoftwareOpenGl, kAcceleratedOpenGl, kUnknown };

// A look at the display from a child process: whether its OpenGL runs on a
// GPU. Started before this process starts SDL, and answered while the show
// already runs, so that the first frame need not wait for OpenGL.
class DisplayProbe {
 public:
  // Nullptr where no child could be started.
  static std::unique_ptr<DisplayProbe> Start();
  ~DisplayProbe();
  DisplayProbe(const DisplayProbe&) = delete;
  DisplayProbe& operator=(const DisplayProbe&) = delete;

  // The answer once it is in, never waiting; kUnknown when the child gave
  // none within ten seconds.
  std::optional<Probe> Answer();
  // The answer, waiting for it (or for an end signal: kUnknown).
  Probe Await();

 private:
  DisplayProbe(int child, int channel);
  void Finish();

  int child_;
  int channel_;
  std::chrono::steady_clock::time_point giveUp_;
  std::optional<Probe> answer_;
};

}  // namespace corvantis
