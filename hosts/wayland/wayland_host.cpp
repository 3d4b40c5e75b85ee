// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland host: the picture in a full-screen xdg_shell window of the
// compositor, at the output's physical pixels, paced by the compositor.
//
// From the display's indexed pixels to the screen:
//   1. Size. The compositor gives the window a size in its logical units
//      (xdg_toplevel.configure). Where it leaves the size to the window
//      (sway does at first, making the window full screen only once it has
//      a buffer), a window that asked for full screen takes the whole
//      output at once, so that no buffer of another size comes first. The
//      physical pixels that size covers come from the most direct word of
//      the scale (wayland_sizes): fractional-scale-v1's preferred scale
//      where the compositor has told it, else the output's whole
//      wl_output.scale, xdg-output's logical size only where it makes the
//      scale fractional. A full-screen configure that names another output
//      by its size comes before that output's enter: the size is taken at
//      that output's scale, or, where outputs of that size differ in scale,
//      nothing is committed until the enter says which. The buffers are
//      made at that physical size, and wp_viewporter maps each buffer onto
//      the logical size, so that the compositor copies it 1:1 and scales
//      nothing. A compositor without a viewporter can take a buffer only
//      at a whole scale: there the scale is the output's wl_output.scale,
//      the buffers the logical size times it, and
//      wl_surface.set_buffer_scale declares it (1:1 wherever the output's
//      scale is whole).
//   2. Fit. The picture goes at the largest whole multiple of 640x480 that
//      fits the buffer, centred on black (FitPicture), each picture
//      pixel a square of whole pixels.
//   3. Conversion. A pass draws into a buffer the compositor has released
//      (wl_shm memory shared with it), through the palette as ARGB8888
//      with every pixel opaque (kOpaque),
//      bringing it up to date from the picture it held: the first frame
//      and a new size whole, then during the build-up the rows drawn, and
//      once the picture stands only the pixels of the attributes whose
//      colour differs from what it holds (PictureUpdater, as in the X11
//      window; PictureBuffers keeps one for each buffer).
//   4. Damage. The commit declares only where the picture differs from the
//      buffer shown before (wl_surface.damage_buffer, in buffer pixels):
//      the recoloured attributes' runs, joined into at most
//      kMostDamageRects rectangles that hold some 20 times the pixels
//      that changed (kDamageCover), so that a compositor that draws with
//      OpenGL copies little more than them into its texture, and pays for
//      not too many rectangles. The surface is opaque, so that the
//      compositor draws nothing below it.
//   5. Pace. Every commit asks for a frame callback, and a refresh ends when
//      it comes: the compositor says when the next frame is due, one per
//      display refresh. A hidden surface gets no callbacks, so the show
//      waits, costing nothing, and goes on at the same pace when shown
//      again. The wait is a poll on the connection, which the end signals
//      interrupt.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "hosts/exit_status.h"
#include "hosts/hosts.h"
#include "hosts/picture/picture_geometry.h"
#include "hosts/picture/picture_scaler.h"
#include "hosts/picture/window_title.h"
#include "hosts/refresh_clock.h"
#include "hosts/signals.h"
#include "hosts/wayland/wayland_buffers.h"
#include "hosts/wayland/wayland_connection.h"
#include "hosts/wayland/wayland_sizes.h"
#include "platform/display.h"
#include "platform/keyboard.h"

namespace corvantis {

namespace {

// The desktop entry's name, by which desktops match the window to it.
constexpr const char* kAppId = "corvantis";
// Buffers in flight at once: the one shown, one the compositor may still be
// reading, one to draw into.
constexpr std::size_t kMostBuffers = 3;
// The alpha of every pixel. The buffers are ARGB8888, all opaque, rather
// than XRGB8888: mutter 43 draws an XRGB surface through a compiled shader
// over the whole output every frame, measured headless in llvmpipe at 1920x1080,
// scale 2, at some 2.5 core-s/s, where the same pixels as opaque ARGB cost it
// 0.13; weston and sway draw both alike.
constexpr std::uint32_t kOpaque = 0xFF000000U;

// The palette's colours as the buffers hold them.
PixelLookup ArgbLookup(const Palette& palette) {
  PixelLookup lookup = XrgbLookup(palette);
  for (std::uint32_t& colour : lookup) colour |= kOpaque;
  return lookup;
}

// A buffer in shared memory.
struct ShmBuffer {
  wl_buffer* buffer = nullptr;
  std::uint32_t* pixels = nullptr;
  std::size_t bytes = 0;
  int number = -1;  // in PictureBuffers; -1 once retired for a new size
  bool busy = false;

  ~ShmBuffer() {
    if (buffer != nullptr) wl_buffer_destroy(buffer);
    if (pixels != nullptr) munmap(pixels, bytes);
  }
};

const wl_buffer_listener kBufferListener = {
    .release = [](void* data, wl_buffer*) { static_cast<ShmBuffer*>(data)->busy = false; },
};

// A black buffer of `size`, or nullptr where the memory cannot be had.
std::unique_ptr<ShmBuffer> MakeBuffer(wl_shm* shm, Size size) {
  const int fd = memfd_create("corvantis-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return nullptr;
  auto buffer = std::make_unique<ShmBuffer>();
  const int stride = size.width * 4;
  buffer->bytes = static_cast<std::size_t>(stride) * static_cast<std::size_t>(size.height);
  void* memory = MAP_FAILED;
  if (ftruncate(fd, static_cast<off_t>(buffer->bytes)) == 0) {
    // The compositor may rely on the size staying.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK);
    memory = mmap(nullptr, buffer->bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  }
  if (memory == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  buffer->pixels = static_cast<std::uint32_t*>(memory);
  std::fill_n(buffer->pixels, buffer->bytes / sizeof(std::uint32_t), kOpaque);  // opaque black
  wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(buffer->bytes));
  buffer->buffer =
      wl_shm_pool_create_buffer(pool, 0, size.width, size.height, stride, WL_SHM_FORMAT_ARGB8888);
  wl_shm_pool_destroy(pool);
  close(fd);
  wl_buffer_add_listener(buffer->buffer, &kBufferListener, buffer.get());
  return buffer;
}

class WaylandHost final : public Host {
 public:
  explicit WaylandHost(std::unique_ptr<WaylandConnection> connection)
      : connection_(std::move(connection)) {}
  ~WaylandHost() override { CloseGraphics(); }
  WaylandHost(const WaylandHost&) = delete;
  WaylandHost& operator=(const WaylandHost&) = delete;

  bool OpenGraphics() override {
    if (surface_ != nullptr) return true;
    if (connection_ == nullptr) connection_ = WaylandConnection::Connect();
    if (connection_ == nullptr) return false;
    surface_ = wl_compositor_create_surface(connection_->Compositor());
    wl_surface_add_listener(surface_, &kSurfaceListener, this);
    if (connection_->Viewporter() != nullptr) {
      viewport_ = wp_viewporter_get_viewport(connection_->Viewporter(), surface_);
    }
    // A preferred fractional scale needs a viewport to take it.
    if (viewport_ != nullptr && connection_->FractionalScales() != nullptr) {
      fractional_ = wp_fractional_scale_manager_v1_get_fractional_scale(
          connection_->FractionalScales(), surface_);
      wp_fractional_scale_v1_add_listener(fractional_, &kFractionalListener, this);
    }
    xdgSurface_ = xdg_wm_base_get_xdg_surface(connection_->WmBase(), surface_);
    xdg_surface_add_listener(xdgSurface_, &kXdgSurfaceListener, this);
    toplevel_ = xdg_surface_get_toplevel(xdgSurface_);
    xdg_toplevel_add_listener(toplevel_, &kToplevelListener, this);
    xdg_toplevel_set_title(toplevel_, kWindowTitle);
    xdg_toplevel_set_app_id(toplevel_, kAppId);
    xdg_toplevel_set_fullscreen(toplevel_, nullptr);
    wantFullScreen_ = true;
    // Without a buffer: the compositor answers with the first configure.
    wl_surface_commit(surface_);
    connection_->Flush();
    return true;
  }

  void Refresh(const Display& display, Keyboard& keyboard) override {
    if (surface_ == nullptr) {
      // Nothing to show: the refresh still lasts its time.
      EndIfSignalled();
      const RefreshClock::Clock::time_point now = RefreshClock::Clock::now();
      std::this_thread::sleep_until(clock_.AfterPresent(now, now).value_or(now));
      EndIfSignalled();
      return;
    }
    Pump(false, keyboard);
    // Nothing may be shown before the first configure, nor at a size whose
    // output is not known yet.
    while (!configured_ || !Place().known) Pump(true, keyboard);
    Present(display, keyboard);
    while (frame_ != nullptr) Pump(true, keyboard);
  }

  int DrawingWorkPerRefresh() const override { return kDrawingWorkPerRefresh; }

  void CloseGraphics() override {
    if (frame_ != nullptr) wl_callback_destroy(frame_);
    frame_ = nullptr;
    buffers_.clear();
    if (fractional_ != nullptr) wp_fractional_scale_v1_destroy(fractional_);
    fractional_ = nullptr;
    if (viewport_ != nullptr) wp_viewport_destroy(viewport_);
    viewport_ = nullptr;
    if (toplevel_ != nullptr) xdg_toplevel_destroy(toplevel_);
    toplevel_ = nullptr;
    if (xdgSurface_ != nullptr) xdg_surface_destroy(xdgSurface_);
    xdgSurface_ = nullptr;
    if (surface_ != nullptr) wl_surface_destroy(surface_);
    surface_ = nullptr;
    entered_.clear();
    configured_ = false;
    configurePending_ = false;
    closeRequested_ = false;
    wantFullScreen_ = false;
    logical_ = {};
    bufferScale_ = 1;
    scale120_ = 0;
    picture_.SetSize({});
    // Gives the compositor the screen back: the window goes with the
    // connection.
    connection_.reset();
  }

 private:
  // Handles what the compositor sent (with `wait`, after waiting for it):
  // keys into the keyboard, Alt+Enter, and the ways the show ends.
  void Pump(bool wait, Keyboard& keyboard) {
    EndIfSignalled();
    const bool connected = connection_->Dispatch(wait);
    for (TypedKey& typed : connection_->TakeKeys()) {
      keyboard.Type(std::move(typed.key), typed.stroke);
    }
    if (connection_->TakeFullScreenToggle()) ToggleFullScreen();
    if (!connected) End(kLostScreenStatus);
    // Closing the window ends the show as Q does.
    if (closeRequested_) End(0);
    EndIfSignalled();
  }

  [[noreturn]] void End(int status) {
    CloseGraphics();
    throw ShowEnded{status};
  }

  void ToggleFullScreen() {
    if (fullScreen_) {
      xdg_toplevel_unset_fullscreen(toplevel_);
    } else {
      xdg_toplevel_set_fullscreen(toplevel_, nullptr);
    }
    wantFullScreen_ = !fullScreen_;
  }

  // The output the surface shows on and its scale there (PlaceSurface).
  SurfacePlace Place() {
    places_.clear();
    for (const auto& output : connection_->Outputs()) places_.push_back(&output->size);
    const OutputSize* entered = nullptr;
    for (wl_output* output : entered_) {
      if (const WaylandOutput* known = connection_->OutputOf(output)) {
        entered = &known->size;
        break;
      }
    }
    return PlaceSurface({.outputs = places_,
                         .entered = entered,
                         .scale120 = scale120_,
                         .configured = configuredSize_,
                         .fullScreen = fullScreen_,
                         .mapping = Mapping()});
  }

  // How the buffers map onto the surface: the viewport where the
  // compositor has a viewporter, else a whole buffer scale.
  BufferMapping Mapping() const {
    return viewport_ != nullptr ? BufferMapping::kViewport : BufferMapping::kWholeScale;
  }

  // Takes on the latest configure and what the outputs say now: the
  // logical size, mapped by the viewport or else by the whole buffer
  // scale, and the physical size of the buffers. Where the compositor
  // leaves the size to the window, a window that asked for full screen
  // takes the whole output at once (the compositor makes it full screen
  // only once it has a buffer), other windows WindowedSize.
  void ApplySize() {
    if (configurePending_) {
      xdg_surface_ack_configure(xdgSurface_, configureSerial_);
      configurePending_ = false;
    }
    const SurfacePlace place = Place();
    Size logical = configuredSize_;
    if (logical.Empty()) {
      logical = wantFullScreen_ && place.output != nullptr
                    ? FullScreenSize(place.scale, *place.output)
                    : WindowedSize(scale120_, place.output, Mapping());
    }
    if (logical != logical_) {
      if (viewport_ != nullptr) {
        wp_viewport_set_destination(viewport_, logical.width, logical.height);
      }
      SetOpaque(logical);
    }
    logical_ = logical;
    // Without a viewport the scale is whole: numerator over 1.
    const int bufferScale = static_cast<int>(place.scale.widthNumerator);
    if (viewport_ == nullptr && bufferScale != bufferScale_) {
      // Takes effect with the next commit, as the buffer of the new size
      // does.
      wl_surface_set_buffer_scale(surface_, bufferScale);
      bufferScale_ = bufferScale;
    }
    const Size physical = PhysicalSize(logical, place.scale);
    if (physical != picture_.BufferSize()) {
      // Buffers of the old size go as the compositor gives them back.
      for (const auto& buffer : buffers_) buffer->number = -1;
      picture_.SetSize(physical);
    }
  }

  // Tells the compositor that all of the surface, `logical` in its units,
  // is opaque (every pixel of the buffers is, the picture on black), so that it
  // neither draws what lies below nor blends the surface over it. Takes
  // effect with the next commit, as the new size does.
  void SetOpaque(Size logical) {
    wl_region* region = wl_compositor_create_region(connection_->Compositor());
    wl_region_add(region, 0, 0, logical.width, logical.height);
    wl_surface_set_opaque_region(surface_, region);
    wl_region_destroy(region);
  }

  // A released buffer of the current size, made where none is and fewer
  // than kMostBuffers are in flight, else waited for.
  ShmBuffer* FreeBuffer(Keyboard& keyboard) {
    for (;;) {
      std::erase_if(buffers_,
                    [](const auto& buffer) { return buffer->number < 0 && !buffer->busy; });
      for (const auto& buffer : buffers_) {
        if (buffer->number >= 0 && !buffer->busy) return buffer.get();
      }
      if (buffers_.size() < kMostBuffers) {
        std::unique_ptr<ShmBuffer> made = MakeBuffer(connection_->Shm(), picture_.BufferSize());
        if (made == nullptr) return nullptr;
        made->number = picture_.Add(made->pixels);
        buffers_.push_back(std::move(made));
        return buffers_.back().get();
      }
      Pump(true, keyboard);
    }
  }

  void Present(const Display& display, Keyboard& keyboard) {
    ApplySize();
    if (picture_.Changed(display)) {
      if (ShmBuffer* buffer = FreeBuffer(keyboard)) {
        const std::vector<Rect>& changed =
            picture_.Update(buffer->number, display, ArgbLookup(display.CurrentPalette()));
        if (!changed.empty()) {
          wl_surface_attach(surface_, buffer->buffer, 0, 0);
          for (const Rect& rect : DamageBands(changed, kMostDamageRects)) {
            wl_surface_damage_buffer(surface_, rect.x, rect.y, rect.width, rect.height);
          }
          buffer->busy = true;
        }
      }
    }
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &kFrameListener, this);
    wl_surface_commit(surface_);
  }

  static WaylandHost& Of(void* data) { return *static_cast<WaylandHost*>(data); }

  static const wl_surface_listener kSurfaceListener;
  static const xdg_surface_listener kXdgSurfaceListener;
  static const xdg_toplevel_listener kToplevelListener;
  static const wp_fractional_scale_v1_listener kFractionalListener;
  static const wl_callback_listener kFrameListener;

  std::unique_ptr<WaylandConnection> connection_;
  wl_surface* surface_ = nullptr;
  wp_viewport* viewport_ = nullptr;
  wp_fractional_scale_v1* fractional_ = nullptr;
  xdg_surface* xdgSurface_ = nullptr;
  xdg_toplevel* toplevel_ = nullptr;
  wl_callback* frame_ = nullptr;
  std::vector<wl_output*> entered_;
  std::vector<const OutputSize*> places_;  // Place()'s outputs

  // The latest configure: taken on at the next present.
  bool configured_ = false;
  bool configurePending_ = false;
  std::uint32_t configureSerial_ = 0;
  Size configuredSize_;
  bool fullScreen_ = false;
  bool wantFullScreen_ = false;  // as last asked of the compositor
  bool closeRequested_ = false;
  int scale120_ = 0;

  Size logical_;         // the viewport's destination, or the buffer's
                         // size over its scale
  int bufferScale_ = 1;  // as declared to the compositor, without a viewport
  PictureBuffers picture_;
  std::vector<std::unique_ptr<ShmBuffer>> buffers_;
  RefreshClock clock_;
};

const wl_surface_listener WaylandHost::kSurfaceListener = {
    .enter = [](void* data, wl_surface*,
                wl_output* output) { Of(data).entered_.push_back(output); },
    .leave = [](void* data, wl_surface*,
                wl_output* output) { std::erase(Of(data).entered_, output); },
};

const xdg_surface_listener WaylandHost::kXdgSurfaceListener = {
    .configure =
        [](void* data, xdg_surface*, std::uint32_t serial) {
          WaylandHost& host = Of(data);
          host.configured_ = true;
          host.configurePending_ = true;
          host.configureSerial_ = serial;
        },
};

const xdg_toplevel_listener WaylandHost::kToplevelListener = {
    .configure =
        [](void* data, xdg_toplevel*, std::int32_t width, std::int32_t height, wl_array* states) {
          WaylandHost& host = Of(data);
          host.configuredSize_ = {width, height};
          host.fullScreen_ = false;
          const auto* state = static_cast<const std::uint32_t*>(states->data);
          for (std::size_t i = 0; i < states->size / sizeof(std::uint32_t); ++i) {
            if (state[i] == XDG_TOPLEVEL_STATE_FULLSCREEN) host.fullScreen_ = true;
          }
        },
    .close = [](void* data, xdg_toplevel*) { Of(data).closeRequested_ = true; },
    .configure_bounds = nullptr,
    .wm_capabilities = nullptr,
};

const wp_fractional_scale_v1_listener WaylandHost::kFractionalListener = {
    .preferred_scale = [](void* data, wp_fractional_scale_v1*,
                          std::uint32_t scale) { Of(data).scale120_ = static_cast<int>(scale); },
};

const wl_callback_listener WaylandHost::kFrameListener = {
    .done =
        [](void* data, wl_callback* callback, std::uint32_t) {
          wl_callback_destroy(callback);
          Of(data).frame_ = nullptr;
        },
};

}  // namespace

std::unique_ptr<Host> MakeWaylandHost() {
  std::unique_ptr<WaylandConnection> connection = WaylandConnection::Connect();
  // An end signal while connecting ends the show.
  EndIfSignalled();
  if (connection == nullptr) return nullptr;
  return std::make_unique<WaylandHost>(std::move(connection));
}

}  // namespace corvantis
