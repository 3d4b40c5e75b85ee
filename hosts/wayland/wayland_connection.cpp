// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/wayland/wayland_connection.h"

#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string_view>
#include <utility>

#include "hosts/environment.h"
#include "hosts/signals.h"
#include "hosts/timespec.h"

namespace corvantis {

namespace {

using Clock = KeyRepeat::Clock;

// The versions the host speaks: enough for what it uses, so that no event
// it has no use for is sent to it.
constexpr std::uint32_t kCompositorVersion = 4;  // wl_surface.damage_buffer
constexpr std::uint32_t kOutputVersion = 2;      // wl_output.done and scale
// Version 2 is where name and description come in, so kXdgOutputListener has empty handlers for
// them: libwayland aborts on an event whose handler is null.
constexpr std::uint32_t kXdgOutputVersion = 2;
constexpr std::uint32_t kSeatVersion = 4;  // wl_keyboard.repeat_info

// Binding above the offered version is a protocol error, so the lower of the two is taken: a
// manager offered at 3 and wanted at 2 is bound at 2, one offered at 1 at 1. `T` must be the type
// `interface` describes, as the cast checks nothing.
template <typename T>
T* Bind(wl_registry* registry, std::uint32_t name, const wl_interface& interface,
        std::uint32_t offered, std::uint32_t wanted) {
  return static_cast<T*>(wl_registry_bind(registry, name, &interface, std::min(offered, wanted)));
}

WaylandConnection& Of(void* data) { return *static_cast<WaylandConnection*>(data); }
WaylandOutput& OutputOfData(void* data) { return *static_cast<WaylandOutput*>(data); }

// ppoll() with the end signals let through, which `held` keeps out
// elsewhere; no wait once one has come.
int PollLettingEndSignalsIn(const EndSignalsHeld& held, pollfd& descriptor, int timeoutMs) {
  // A signal noted before the hold began will not interrupt ppoll any more, so it is looked for
  // here. One that comes after this check stays held until ppoll lets it in, and ends the wait
  // with EINTR.
  if (PendingEndSignal() != 0) timeoutMs = 0;
  const timespec timeout = ToTimespec(std::chrono::milliseconds(timeoutMs));
  // ToTimespec would turn a negative timeout into no wait at all, so an endless wait is passed as
  // a null timeout instead.
  return ppoll(&descriptor, 1, timeoutMs < 0 ? nullptr : &timeout, held.Waiting());
}

}  // namespace

// ---- Listeners ----------------------------------------------------------------

const wl_registry_listener WaylandConnection::kRegistryListener = {
    .global = [](void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                 std::uint32_t version) { Of(data).Global(registry, name, interface, version); },
    .global_remove = [](void* data, wl_registry*,
                        std::uint32_t name) { Of(data).GlobalRemoved(name); },
};

// The property events only fill `pending`; Done() is called once the compositor has sent the whole
// group. name and description can be null because outputs are bound at version 2 at most, and
// those events start at version 4.
const wl_output_listener WaylandConnection::kOutputListener = {
    .geometry = [](void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                   std::int32_t, const char*, const char*,
                   std::int32_t transform) { OutputOfData(data).pending.transform = transform; },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
           std::int32_t) {
          if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
          OutputOfData(data).pending.modeWidth = width;
          OutputOfData(data).pending.modeHeight = height;
        },
    .done = [](void* data, wl_output*) { OutputOfData(data).Done(); },
    .scale = [](void* data, wl_output*,
                std::int32_t factor) { OutputOfData(data).pending.scale = factor; },
    .name = nullptr,
    .description = nullptr,
};

const zxdg_output_v1_listener WaylandConnection::kXdgOutputListener = {
    .logical_position = [](void*, zxdg_output_v1*, std::int32_t, std::int32_t) {},
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
          OutputOfData(data).pending.logicalWidth = width;
          OutputOfData(data).pending.logicalHeight = height;
        },
    .done = [](void* data, zxdg_output_v1*) { OutputOfData(data).Done(); },
    .name = [](void*, zxdg_output_v1*, const char*) {},
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

// Pings are answered only while events are dispatched, and a compositor may take a client that
// stays silent for hung.
const xdg_wm_base_listener WaylandConnection::kWmBaseListener = {
    .ping = [](void*, xdg_wm_base* base, std::uint32_t serial) { xdg_wm_base_pong(base, serial); },
};

const wl_seat_listener WaylandConnection::kSeatListener = {
    .capabilities = [](void* data, wl_seat*,
                       std::uint32_t capabilities) { Of(data).SeatCapabilities(capabilities); },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_keyboard_listener WaylandConnection::kKeyboardListener = {
    .keymap = [](void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd,
                 std::uint32_t size) { Of(data).Keymap(format, fd, size); },
    .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
    .leave =
        [](void* data, wl_keyboard*, std::uint32_t, wl_surface*) {
          // Once the focus is gone, the release of a key still held is not sent here, so a repeat
          // left running would not be ended by it.
          Of(data).repeat_.Stop();
          Of(data).keys_.Reset();
        },
    .key = [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t key,
              std::uint32_t state) { Of(data).Key(key, state); },
    .modifiers =
        [](void* data, wl_keyboard*, std::uint32_t, std::uint32_t depressed, std::uint32_t latched,
           std::uint32_t locked,
           std::uint32_t group) { Of(data).keys_.SetModifiers(depressed, latched, locked, group); },
    .repeat_info = [](void* data, wl_keyboard*, std::int32_t rate,
                      std::int32_t delay) { Of(data).repeat_.SetRate(rate, delay); },
};

// The pointer is hidden over the show's surface, the only one it has.
const wl_pointer_listener WaylandConnection::kPointerListener = {
    .enter = [](void*, wl_pointer* pointer, std::uint32_t serial, wl_surface*, wl_fixed_t,
                wl_fixed_t) { wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0); },
    .leave = [](void*, wl_pointer*, std::uint32_t, wl_surface*) {},
    .motion = [](void*, wl_pointer*, std::uint32_t, wl_fixed_t, wl_fixed_t) {},
    .button = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .axis = [](void*, wl_pointer*, std::uint32_t, std::uint32_t, wl_fixed_t) {},
    .frame = nullptr,
    .axis_source = nullptr,
    .axis_stop = nullptr,
    .axis_discrete = nullptr,
    .axis_value120 = nullptr,
};

const wl_callback_listener WaylandConnection::kSyncListener = {
    .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
};

// ---- Connecting -------------------------------------------------------------------

std::unique_ptr<WaylandConnection> WaylandConnection::Connect() {
  // With the variable unset, wl_display_connect would try the default name wayland-0 instead of
  // failing at once.
  if (!EnvironmentSet("WAYLAND_DISPLAY")) return nullptr;
  std::unique_ptr<WaylandConnection> connection(new WaylandConnection());
  connection->display_ = wl_display_connect(nullptr);
  if (connection->display_ == nullptr) return nullptr;
  connection->registry_ = wl_display_get_registry(connection->display_);
  // The listener keeps this raw pointer, so the connection must stay at one address as long as the
  // registry lives.
  wl_registry_add_listener(connection->registry_, &kRegistryListener, connection.get());
  // The globals, then what the outputs and the seat say of themselves.
  if (!connection->Roundtrip() || !connection->Bound() || !connection->Roundtrip()) {
    return nullptr;
  }
  return connection;
}

WaylandConnection::~WaylandConnection() {
  if (display_ == nullptr) return;
  if (keyboard_ != nullptr) wl_keyboard_destroy(keyboard_);
  if (pointer_ != nullptr) wl_pointer_destroy(pointer_);
  if (seat_ != nullptr) wl_seat_destroy(seat_);
  for (const auto& output : outputs_) {
    if (output->xdgOutput != nullptr) zxdg_output_v1_destroy(output->xdgOutput);
    wl_output_destroy(output->output);
  }
  if (fractionalScales_ != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScales_);
  if (outputManager_ != nullptr) zxdg_output_manager_v1_destroy(outputManager_);
  if (viewporter_ != nullptr) wp_viewporter_destroy(viewporter_);
  if (wmBase_ != nullptr) xdg_wm_base_destroy(wmBase_);
  if (shm_ != nullptr) wl_shm_destroy(shm_);
  if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
  if (registry_ != nullptr) wl_registry_destroy(registry_);
  // Destroy requests are only queued so far, and disconnecting does not send them. This is one
  // try, with no wait if the socket is full.
  wl_display_flush(display_);
  wl_display_disconnect(display_);
}

bool WaylandConnection::Bound() const {
  return compositor_ != nullptr && shm_ != nullptr && wmBase_ != nullptr;
}

void WaylandConnection::Global(wl_registry* registry, std::uint32_t name,
                               const std::string& interface, std::uint32_t version) {
  if (interface == wl_compositor_interface.name && version >= kCompositorVersion) {
    compositor_ =
        Bind<wl_compositor>(registry, name, wl_compositor_interface, version, kCompositorVersion);
  } else if (interface == wl_shm_interface.name) {
    shm_ = Bind<wl_shm>(registry, name, wl_shm_interface, version, 1);
  } else if (interface == xdg_wm_base_interface.name) {
    wmBase_ = Bind<xdg_wm_base>(registry, name, xdg_wm_base_interface, version, 1);
    xdg_wm_base_add_listener(wmBase_, &kWmBaseListener, this);
  } else if (interface == wp_viewporter_interface.name) {
    viewporter_ = Bind<wp_viewporter>(registry, name, wp_viewporter_interface, version, 1);
  } else if (interface == wp_fractional_scale_manager_v1_interface.name) {
    fractionalScales_ = Bind<wp_fractional_scale_manager_v1>(
        registry, name, wp_fractional_scale_manager_v1_interface, version, 1);
  } else if (interface == zxdg_output_manager_v1_interface.name) {
    outputManager_ = Bind<zxdg_output_manager_v1>(registry, name, zxdg_output_manager_v1_interface,
                                                  version, kXdgOutputVersion);
    // Globals come in any order: outputs announced before the manager are caught up here, later
    // ones by the call in the wl_output branch.
    for (const auto& output : outputs_) WatchOutput(*output);
  } else if (interface == wl_output_interface.name && version >= kOutputVersion) {
    auto output = std::make_unique<WaylandOutput>();
    output->name = name;
    output->output = Bind<wl_output>(registry, name, wl_output_interface, version, kOutputVersion);
    // The listener's data is the WaylandOutput itself, which stays put when `outputs_` grows
    // because the vector holds pointers.
    wl_output_add_listener(output->output, &kOutputListener, output.get());
    WatchOutput(*output);
    outputs_.push_back(std::move(output));
  } else if (interface == wl_seat_interface.name && seat_ == nullptr && version >= kSeatVersion) {
    seat_ = Bind<wl_seat>(registry, name, wl_seat_interface, version, kSeatVersion);
    seatName_ = name;
    wl_seat_add_listener(seat_, &kSeatListener, this);
  }
}

void WaylandConnection::WatchOutput(WaylandOutput& output) {
  if (outputManager_ == nullptr || output.xdgOutput != nullptr) return;
  output.xdgOutput = zxdg_output_manager_v1_get_xdg_output(outputManager_, output.output);
  zxdg_output_v1_add_listener(output.xdgOutput, &kXdgOutputListener, &output);
}

void WaylandConnection::GlobalRemoved(std::uint32_t name) {
  const auto gone = std::find_if(outputs_.begin(), outputs_.end(),
                                 [name](const auto& output) { return output->name == name; });
  if (gone != outputs_.end()) {
    if ((*gone)->xdgOutput != nullptr) zxdg_output_v1_destroy((*gone)->xdgOutput);
    wl_output_destroy((*gone)->output);
    // Erasing frees the WaylandOutput, so a pointer got from OutputOf must not be kept past a
    // dispatch in which the output may go.
    outputs_.erase(gone);
  }
  // `seatName_` outlives its seat, hence the null check. Once the seat is gone, Global takes the
  // next one announced.
  if (name == seatName_ && seat_ != nullptr) {
    SeatCapabilities(0);
    wl_seat_destroy(seat_);
    seat_ = nullptr;
  }
}

const WaylandOutput* WaylandConnection::OutputOf(const wl_output* output) const {
  for (const auto& known : outputs_) {
    if (known->output == output) return known.get();
  }
  return nullptr;
}

// ---- The seat ----------------------------------------------------------------------

void WaylandConnection::SeatCapabilities(std::uint32_t capabilities) {
  // `capabilities` is the full set, not a change to it, so it is compared with the objects held:
  // one is made when its bit appears, destroyed when the bit is gone, and left alone when the
  // event repeats what is known.
  const bool keyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (keyboard && keyboard_ == nullptr) {
    keyboard_ = wl_seat_get_keyboard(seat_);
    wl_keyboard_add_listener(keyboard_, &kKeyboardListener, this);
  } else if (!keyboard && keyboard_ != nullptr) {
    wl_keyboard_destroy(keyboard_);
    keyboard_ = nullptr;
    repeat_.Stop();
  }
  const bool pointer = (capabilities & WL_SEAT_CAPABILITY_POINTER) != 0;
  if (pointer && pointer_ == nullptr) {
    pointer_ = wl_seat_get_pointer(seat_);
    wl_pointer_add_listener(pointer_, &kPointerListener, this);
  } else if (!pointer && pointer_ != nullptr) {
    wl_pointer_destroy(pointer_);
    pointer_ = nullptr;
  }
}

// The keymap comes as a file to map. Its size is the compositor's word: only
// as much of the file is read as the file has, so that a short file cannot
// fault the read, and the text ends at its first NUL.
void WaylandConnection::Keymap(std::uint32_t format, int fd, std::uint32_t size) {
  struct stat file {};
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0 && fstat(fd, &file) == 0 &&
      file.st_size >= static_cast<off_t>(size)) {
    void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped != MAP_FAILED) {
      const char* text = static_cast<const char*>(mapped);
      // The view points into the mapping, which is about to be undone, so SetKeymap must be done
      // with the text when it returns.
      keys_.SetKeymap(std::string_view(text, strnlen(text, size)));
      munmap(mapped, size);
    }
  }
  // The descriptor belongs to this process whatever the format and whether or not the mapping
  // worked; left open, one would leak with each keymap.
  close(fd);
  // Under the new keymap the held key's code may stand for something else, so it does not go on
  // repeating.
  repeat_.Stop();
}

void WaylandConnection::Key(std::uint32_t key, std::uint32_t state) {
  if (state != WL_KEYBOARD_KEY_STATE_PRESSED) {
    repeat_.Released(key);
    return;
  }
  const XkbKeyPress pressed = keys_.Press(key);
  Typed(pressed, KeyStroke::kPress);
  if (pressed.repeats) repeat_.Pressed(key, Clock::now());
}

void WaylandConnection::Typed(const XkbKeyPress& pressed, KeyStroke stroke) {
  for (const std::string& key : pressed.keys) typed_.push_back(TypedKey{key, stroke});
  // The toggle stays set until TakeFullScreenToggle clears it, so several presses before that
  // count as one.
  fullScreenToggle_ = fullScreenToggle_ || pressed.togglesFullScreen;
}

void WaylandConnection::TakeRepeats() {
  while (const std::optional<std::uint32_t> key = repeat_.Take(Clock::now())) {
    Typed(keys_.Press(*key, true), KeyStroke::kRepeat);
  }
}

std::vector<TypedKey> WaylandConnection::TakeKeys() { return std::exchange(typed_, {}); }

bool WaylandConnection::TakeFullScreenToggle() { return std::exchange(fullScreenToggle_, false); }

// ---- Waiting -----------------------------------------------------------------------

bool WaylandConnection::Flush() {
  while (wl_display_flush(display_) < 0) {
    if (errno != EAGAIN) return false;
    // The socket is full: wait until the compositor reads.
    const EndSignalsHeld held;
    pollfd writable{wl_display_get_fd(display_), POLLOUT, 0};
    if (PollLettingEndSignalsIn(held, writable, -1) < 0 && errno != EINTR) return false;
    // True though bytes may be left unsent: the connection still stands, and the end signal is for
    // the caller to look for, as Roundtrip does.
    if (PendingEndSignal() != 0) return true;
  }
  return true;
}

// Hands out the queued events, sends the queued requests, reads and hands out what the socket has,
// then types the key repeats that are due. False means the connection is lost; an interrupted wait
// is no failure, so true can come back with an end signal pending.
bool WaylandConnection::Dispatch(bool wait) {
  int dispatched = wl_display_dispatch_pending(display_);
  // libwayland refuses to prepare a read while events are queued, so they are dispatched until it
  // agrees. From then on each path must either read or cancel, or other readers of the display
  // would wait for this one.
  while (dispatched >= 0 && wl_display_prepare_read(display_) != 0) {
    const int more = wl_display_dispatch_pending(display_);
    dispatched = more < 0 ? more : dispatched + more;
  }
  if (dispatched < 0) return false;
  if (!Flush()) {
    wl_display_cancel_read(display_);
    return false;
  }
  pollfd readable{wl_display_get_fd(display_), POLLIN, 0};
  int ready = 0;
  // Events already handed out may have given the caller something to do, so then the socket is
  // only looked at. Otherwise the wait lasts until the next key repeat is due at the latest.
  if (wait && dispatched == 0) {
    const EndSignalsHeld held;
    ready = PollLettingEndSignalsIn(held, readable, PollTimeout(repeat_.Due(), Clock::now()));
  } else {
    ready = poll(&readable, 1, 0);
  }
  if (ready > 0) {
    // Reading ends the prepared read by itself, on failure too, so only the other branch cancels.
    if (wl_display_read_events(display_) < 0) return false;
  } else {
    wl_display_cancel_read(display_);
    if (ready < 0 && errno != EINTR) return false;
  }
  if (wl_display_dispatch_pending(display_) < 0) return false;
  // Last, so that a release just read stops its repeat before another key is typed from it.
  TakeRepeats();
  return true;
}

// The compositor handles requests in order, so once `done` is set the events answering earlier
// requests have been handled too. False if the connection is lost or an end signal comes first.
bool WaylandConnection::Roundtrip() {
  bool done = false;
  wl_callback* sync = wl_display_sync(display_);
  wl_callback_add_listener(sync, &kSyncListener, &done);
  bool connected = true;
  while (!done && (connected = Dispatch(true)) && PendingEndSignal() == 0) {
  }
  // `done` lives in this stack frame, so the callback must not outlive it when the loop ended
  // early.
  wl_callback_destroy(sync);
  return done && connected;
}

}  // namespace corvantis
