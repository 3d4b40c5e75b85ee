// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The window host's presenters: the window surface, converted and scaled
// here, and SDL's accelerated renderer, scaled by the GPU.

#include "hosts/window/window_presenters.h"

#include <SDL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "hosts/picture/picture_damage.h"
#include "hosts/picture/picture_geometry.h"
#include "hosts/picture/picture_scaler.h"
#include "platform/palette_colours.h"

namespace corvantis {

namespace {

SDL_Rect ToSdl(const Rect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The colours of `palette` as pixels of `format`.
PixelLookup LookupFor(const Palette& palette, const SDL_PixelFormat* format) {
  const RgbPalette colours = ToRgbPalette(palette);
  PixelLookup lookup{};
  for (std::size_t i = 0; i < lookup.size(); ++i) {
    lookup[i] = SDL_MapRGB(format, colours[i].red, colours[i].green, colours[i].blue);
  }
  return lookup;
}

// The window surface: only what changed is converted and scaled, and only
// the rectangles that changed are sent to the display. Everything is
// converted and sent after the surface was (re)made: the first frame, a
// resize, full screen on or off, an expose.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override { SDL_FreeSurface(staging_); }
  SurfacePresenter(const SurfacePresenter&) = delete;
  SurfacePresenter& operator=(const SurfacePresenter&) = delete;

  void Present(const Display& display) override {
    if (surface_ == nullptr && !TakeSurface()) return;
    const std::vector<Rect>& changed = Draw(display);
    int result = 0;
    if (wholeWindow_) {
      result = SDL_UpdateWindowSurface(window_);
      wholeWindow_ = false;
      unchangedRefreshes_ = 0;
    } else if (!changed.empty()) {
      rects_.clear();
      for (const Rect& rect : changed) rects_.push_back(ToSdl(rect));
      result =
          SDL_UpdateWindowSurfaceRects(window_, rects_.data(), static_cast<int>(rects_.size()));
      unchangedRefreshes_ = 0;
    } else if (++unchangedRefreshes_ >= kResendAfter) {
      // An unchanged picture is sent again now and then all the same, in
      // case a window system lost it without saying so.
      const SDL_Rect rect = ToSdl(fit_);
      result = SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
      unchangedRefreshes_ = 0;
    }
    if (result != 0) surface_ = nullptr;
  }

  void WindowChanged() override { surface_ = nullptr; }

 private:
  // Present runs once a refresh, 60 a second: an unchanged picture goes out
  // again about once a second, which costs nothing that shows and mends a
  // lost picture before anyone wonders.
  static constexpr int kResendAfter = 60;

  bool TakeSurface() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return false;
    fit_ = FitPicture(surface_->w, surface_->h);
    SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (surface_->format->BytesPerPixel == 4) {
      updater_.SetTarget(fit_);
    } else {
      // Not 32 bits a pixel: drawn into a 32-bit picture and blitted whole.
      staging_ = SDL_CreateRGBSurfaceWithFormat(
          0, std::max(fit_.width, 1), std::max(fit_.height, 1), 32, SDL_PIXELFORMAT_ARGB8888);
      updater_.SetTarget({0, 0, fit_.width, fit_.height});
    }
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    wholeWindow_ = true;
    return true;
  }

  const std::vector<Rect>& Draw(const Display& display) {
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface_;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) {
      static const std::vector<Rect> kNone;
      return kNone;
    }
    const std::vector<Rect>& changed =
        updater_.Update(display, LookupFor(display.CurrentPalette(), target->format),
                        static_cast<std::uint32_t*>(target->pixels), target->pitch / 4);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (staging_ != nullptr && !changed.empty()) {
      SDL_Rect place = ToSdl(fit_);
      SDL_BlitSurface(staging_, nullptr, surface_, &place);
      wholePicture_.assign(1, fit_);
      return wholePicture_;
    }
    return changed;
  }

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's; invalid after a resize
  SDL_Surface* staging_ = nullptr;
  Rect fit_;
  PictureUpdater updater_;
  std::vector<SDL_Rect> rects_;
  std::vector<Rect> wholePicture_;
  bool wholeWindow_ = false;
  int unchangedRefreshes_ = 0;
};

// SDL's accelerated renderer: the picture is kept converted in a 640x480
// copy, changed where the display changed, and only the changed rectangles
// of it go into the streaming texture; the GPU scales the texture, nearest
// neighbour, into the picture's rectangle of the drawable.
class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Window* window) : window_(window) {
    updater_.SetTarget({0, 0, kScreenWidth, kScreenHeight});
  }
  ~RendererPresenter() override { Release(); }
  RendererPresenter(const RendererPresenter&) = delete;
  RendererPresenter& operator=(const RendererPresenter&) = delete;

  bool Start() {
    renderer_ =
        SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (renderer_ == nullptr) return false;
    return MakeTexture();
  }

  void Present(const Display& display) override {
    if (renderer_ == nullptr && !Start()) return;
    if (texture_ == nullptr && !MakeTexture()) return;
    Upload(display);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect place = ToSdl(FitPicture(width, height));
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &place);
    SDL_RenderPresent(renderer_);
  }

  void WindowChanged() override {}

  void RendererReset(bool device) override {
    if (device) {
      Release();
    } else {
      updater_.Forget();
    }
  }

 private:
  bool MakeTexture() {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    updater_.Forget();
    return true;
  }

  void Upload(const Display& display) {
    const std::vector<Rect>& changed = updater_.Update(
        display, XrgbLookup(display.CurrentPalette()), picture_.data(), kScreenWidth);
    for (const Rect& rect : changed) {
      const SDL_Rect place = ToSdl(rect);
      SDL_UpdateTexture(
          texture_, &place,
          picture_.data() + static_cast<std::ptrdiff_t>(rect.y) * kScreenWidth + rect.x,
          kScreenWidth * 4);
    }
  }

  void Release() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
  }

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  PictureUpdater updater_;
  std::vector<std::uint32_t> picture_ =
      std::vector<std::uint32_t>(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
};

}  // namespace

std::unique_ptr<Presenter> MakePresenter(SDL_Window* window, PresentPath path) {
  if (path == PresentPath::kRenderer) {
    auto renderer = std::make_unique<RendererPresenter>(window);
    if (!renderer->Start()) return nullptr;
    return renderer;
  }
  return std::make_unique<SurfacePresenter>(window);
}

}  // namespace corvantis
