#include "hosts/environment.h"
#include "hosts/hosts.h"

namespace corvantis {

namespace {

// Where neither a window nor the terminal can show the picture.
class NoDisplayHost final : public Host {
 public:
  bool OpenGraphics() override { return false; }
  void Refresh(const Display& /*display*/, Keyboard& /*keyboard*/) override {}
  int DrawingWorkPerRefresh() const override { return 0; }
  void CloseGraphics() override {}
};

}  // namespace

std::unique_ptr<Host> ChooseHost() {
  // A desktop that sets both WAYLAND_DISPLAY and DISPLAY runs the X11
  // server for older programs: the compositor's own window comes first,
  // unless the X screensaver daemon names its window for the show to draw
  // into, which is on X11.
  if (!EnvironmentSet("XSCREENSAVER_WINDOW")) {
    if (auto wayland = MakeWaylandHost()) return wayland;
  }
  if (auto window = MakeWindowHost()) return window;
  if (auto terminal = MakeTerminalHost()) return terminal;
  return std::make_unique<NoDisplayHost>();
}

}  // namespace corvantis
