// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The Wayland host's connection to the compositor: the globals it needs, the
// outputs and what they tell of their pixels, the seat's keyboard (keys
// through xkbcommon, repeated while held) and pointer (hidden over the
// show), and the one wait, on the connection's file descriptor, that the
// end signals interrupt.

#include <wayland-client.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fractional-scale-v1-client.h"
#include "hosts/wayland/wayland_key_repeat.h"
#include "hosts/wayland/wayland_keys.h"
#include "hosts/wayland/wayland_sizes.h"
#include "platform/keyboard.h"
#include "viewporter-client.h"
#include "xdg-output-unstable-v1-client.h"
#include "xdg-shell-client.h"

namespace corvantis {

struct WaylandOutput {
  wl_output* output = nullptr;
  zxdg_output_v1* xdgOutput = nullptr;
  std::uint32_t name = 0;
  OutputSize size;     // as last told whole
  OutputSize pending;  // as being told, until the output's done
  void Done() { size = pending; }
};

class WaylandConnection {
 public:
  // The compositor that WAYLAND_DISPLAY names, where it answers and offers
  // what the host needs (wl_compositor 4, wl_shm, xdg_wm_base); else
  // nullptr. Its outputs are known on return.
  static std::unique_ptr<WaylandConnection> Connect();
  ~WaylandConnection();
  WaylandConnection(const WaylandConnection&) = delete;
  WaylandConnection& operator=(const WaylandConnection&) = delete;

  wl_compositor* Compositor() const { return compositor_; }
  wl_shm* Shm() const { return shm_; }
  xdg_wm_base* WmBase() const { return wmBase_; }
  // Null where the compositor has no viewporter: buffers then go at a
  // whole buffer scale.
  wp_viewporter* Viewporter() const { return viewporter_; }
  // Null where the compositor has no fractional scales.
  wp_fractional_scale_manager_v1* FractionalScales() const { return fractionalScales_; }

  // The outputs, and the one a wl_output names (null for one not known).
  const std::vector<std::unique_ptr<WaylandOutput>>& Outputs() const { return outputs_; }
  const WaylandOutput* OutputOf(const wl_output* output) const;

  // Handles what has arrived; with `wait`, first waits until something
  // does or a held key's repeat is due. False once the connection is lost.
  // An end signal cuts the wait short; the caller checks for it.
  bool Dispatch(bool wait);
  // Sends what is queued and waits until the compositor has handled it.
  bool Roundtrip();
  bool Flush();

  // The keys typed since the last call, a held key's repeats marked as
  // such, and whether Alt+Enter was among them.
  std::vector<TypedKey> TakeKeys();
  bool TakeFullScreenToggle();

 private:
  WaylandConnection() = default;
  bool Bound() const;
  void Global(wl_registry* registry, std::uint32_t name, const std::string& interface,
              std::uint32_t version);
  void GlobalRemoved(std::uint32_t name);
  void WatchOutput(WaylandOutput& output);
  void SeatCapabilities(std::uint32_t capabilities);
  void Keymap(std::uint32_t format, int fd, std::uint32_t size);
  void Key(std::uint32_t key, std::uint32_t state);
  void Typed(const XkbKeyPress& pressed, KeyStroke stroke);
  void TakeRepeats();

  static const wl_registry_listener kRegistryListener;
  static const wl_output_listener kOutputListener;
  static const zxdg_output_v1_listener kXdgOutputListener;
  static const xdg_wm_base_listener kWmBaseListener;
  static const wl_seat_listener kSeatListener;
  static const wl_keyboard_listener kKeyboardListener;
  static const wl_pointer_listener kPointerListener;
  static const wl_callback_listener kSyncListener;

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_shm* shm_ = nullptr;
  xdg_wm_base* wmBase_ = nullptr;
  wp_viewporter* viewporter_ = nullptr;
  zxdg_output_manager_v1* outputManager_ = nullptr;
  wp_fractional_scale_manager_v1* fractionalScales_ = nullptr;
  wl_seat* seat_ = nullptr;
  std::uint32_t seatName_ = 0;
  wl_keyboard* keyboard_ = nullptr;
  wl_pointer* pointer_ = nullptr;
  std::vector<std::unique_ptr<WaylandOutput>> outputs_;

  XkbKeys keys_{XkbKeys::EnvironmentLocale()};
  KeyRepeat repeat_;
  std::vector<TypedKey> typed_;
  bool fullScreenToggle_ = false;
};

}  // namespace corvantis
