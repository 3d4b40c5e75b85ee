// The window host's presenters: the window surface, converted and scaled
// here, and SDL's accelerated renderer, scaled by the GPU.

#include "hosts/window/window_presenters.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace corvantis {

namespace {

SDL_Rect ToSdl(const PictureRect& rect) { return {rect.x, rect.y, rect.width, rect.height}; }

// The window surface: converted and scaled here, only where the picture
// changed, and sent to the display as the picture's rectangle.
class SurfacePresenter final : public Presenter {
 public:
  explicit SurfacePresenter(SDL_Window* window) : window_(window) {}
  ~SurfacePresenter() override { SDL_FreeSurface(staging_); }
  SurfacePresenter(const SurfacePresenter&) = delete;
  SurfacePresenter& operator=(const SurfacePresenter&) = delete;

  void Present(const Display& display) override {
    if (surface_ == nullptr && !TakeSurface()) return;
    const bool changed = shown_.Changed(display);
    if (changed) Draw(display);
    // An unchanged picture is sent again now and then all the same, in case
    // a window system lost it without saying so.
    constexpr int kResendAfter = 60;
    if (!changed && !wholeWindow_ && ++unchangedRefreshes_ < kResendAfter) return;
    unchangedRefreshes_ = 0;
    const SDL_Rect rect = ToSdl(fit_);
    const int result = wholeWindow_ ? SDL_UpdateWindowSurface(window_)
                                    : SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    wholeWindow_ = false;
    if (result != 0) surface_ = nullptr;
  }

  void WindowChanged() override { surface_ = nullptr; }

 private:
  bool TakeSurface() {
    surface_ = SDL_GetWindowSurface(window_);
    if (surface_ == nullptr) return false;
    fit_ = FitPictureInWindow(surface_->w, surface_->h);
    SDL_FreeSurface(staging_);
    staging_ = nullptr;
    if (surface_->format->BytesPerPixel == 4) {
      scaler_.SetTarget(fit_);
    } else {
      // Not 32 bits a pixel: drawn into a 32-bit picture and blitted.
      staging_ = SDL_CreateRGBSurfaceWithFormat(
          0, std::max(fit_.width, 1), std::max(fit_.height, 1), 32, SDL_PIXELFORMAT_ARGB8888);
      scaler_.SetTarget({0, 0, fit_.width, fit_.height});
    }
    SDL_FillRect(surface_, nullptr, SDL_MapRGB(surface_->format, 0, 0, 0));
    shown_.Forget();
    wholeWindow_ = true;
    return true;
  }

  void Draw(const Display& display) {
    SDL_Surface* target = staging_ != nullptr ? staging_ : surface_;
    PixelLookup lookup{};
    const Palette& palette = display.CurrentPalette();
    for (std::size_t i = 0; i < lookup.size(); ++i) {
      lookup[i] = SDL_MapRGB(target->format, ExpandComponent(RedOf(palette[i])),
                             ExpandComponent(GreenOf(palette[i])), ExpandComponent(BlueOf(palette[i])));
    }
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    scaler_.Draw(display.PixelBuffer(), lookup, static_cast<std::uint32_t*>(target->pixels),
                 target->pitch / 4);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (staging_ != nullptr) {
      SDL_Rect place = ToSdl(fit_);
      SDL_BlitSurface(staging_, nullptr, surface_, &place);
    }
  }

  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;  // the window's; invalid after a resize
  SDL_Surface* staging_ = nullptr;
  PictureRect fit_;
  PictureScaler scaler_;
  ShownPicture shown_;
  bool wholeWindow_ = false;
  int unchangedRefreshes_ = 0;
};

// SDL's accelerated renderer: the picture is converted into a 640x480
// streaming texture when it changed, and the GPU scales it, nearest
// neighbour, into the picture's rectangle of the drawable.
class RendererPresenter final : public Presenter {
 public:
  explicit RendererPresenter(SDL_Window* window) : window_(window) {
    scaler_.SetTarget({0, 0, kScreenWidth, kScreenHeight});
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
    if (shown_.Changed(display)) Upload(display);
    int width = 0;
    int height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    const SDL_Rect place = ToSdl(FitPictureInWindow(width, height));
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
      shown_.Forget();
    }
  }

 private:
  bool MakeTexture() {
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 kScreenWidth, kScreenHeight);
    if (texture_ == nullptr) return false;
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    shown_.Forget();
    return true;
  }

  void Upload(const Display& display) {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) != 0) return;
    scaler_.Draw(display.PixelBuffer(), XrgbLookup(display.CurrentPalette()),
                 static_cast<std::uint32_t*>(pixels), pitch / 4);
    SDL_UnlockTexture(texture_);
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
  PictureScaler scaler_;
  ShownPicture shown_;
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
