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
  if (auto window = MakeWindowHost()) return window;
  if (auto terminal = MakeTerminalHost()) return terminal;
  return std::make_unique<NoDisplayHost>();
}

}  // namespace corvantis
