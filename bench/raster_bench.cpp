// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The cost of the raster operations and of drawing the picture, with SDL's
// software renderer drawing the same points and lines on a 640x480 8-bit
// indexed surface beside them, so that one run shows the ratios directly.
//
// Every input comes from a fixed seed, and both sides get the very same
// integer coordinates and attributes. SDL runs without any video driver: a
// software renderer on a plain surface needs no display. SDL's line results
// carry a differing_px counter: the pixels its screen ends up with that are
// not the display's, after both drew the same lines once on a blank screen.

#include <SDL.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <string_view>
#include <vector>

#include "platform/display.h"
#include "platform/numbers.h"
#include "platform/palette_colours.h"
#include "scene/backdrop.h"
#include "scene/banner.h"
#include "scene/frame.h"
#include "scene/streaks.h"
#include "show/palette_table.h"
#include "tests/scene/recording_display.h"

namespace corvantis {
namespace {

// Points, lines and circles are drawn in batches of this many per iteration,
// so that the loop and SDL's flush cost little beside the drawing.
constexpr int kBatchSize = 1024;
constexpr std::uint32_t kSeed = 0x5eed;
// The number of segments the streaks phase asks for.
constexpr std::size_t kStreakSegments = 4916;

struct Point {
  int x;
  int y;
  int attribute;
};

struct Segment {
  int x1;
  int y1;
  int x2;
  int y2;
  int attribute;
};

enum class LineKind { kShort, kLong };

int AttributeOf(int i) { return 1 + i % 10; }

// The same arithmetic on the engine's raw output everywhere, so the inputs do
// not depend on how a standard library implements its distributions.
int Uniform(std::mt19937& engine, int low, int high) {
  const auto span = static_cast<std::uint32_t>(high - low) + 1U;
  return low + static_cast<int>(engine() % span);
}

double Angle(std::mt19937& engine) {
  return static_cast<double>(engine()) / 4294967296.0 * 2.0 * std::numbers::pi;
}

int Along(double length, double direction) {
  return static_cast<int>(std::lround(length * direction));
}

const std::vector<Point>& RandomPoints() {
  static const std::vector<Point> points = [] {
    std::mt19937 engine(kSeed);
    std::vector<Point> result;
    for (int i = 0; i < kBatchSize; ++i) {
      const int x = Uniform(engine, 0, kScreenWidth - 1);
      const int y = Uniform(engine, 0, kScreenHeight - 1);
      result.push_back({x, y, AttributeOf(i)});
    }
    return result;
  }();
  return points;
}

// Short lines are 5..30 pixels long from a point on the screen, like the
// streak segments. Long lines cross a point on the screen and run 1000..15000
// pixels beyond it both ways, so nearly all of each is clipped away.
std::vector<Segment> MakeSegments(LineKind kind) {
  std::mt19937 engine(kind == LineKind::kShort ? kSeed + 1 : kSeed + 2);
  std::vector<Segment> result;
  for (int i = 0; i < kBatchSize; ++i) {
    const int x = Uniform(engine, 0, kScreenWidth - 1);
    const int y = Uniform(engine, 0, kScreenHeight - 1);
    const double angle = Angle(engine);
    const double dx = std::cos(angle);
    const double dy = std::sin(angle);
    if (kind == LineKind::kShort) {
      const double length = Uniform(engine, 5, 30);
      result.push_back({x, y, x + Along(length, dx), y + Along(length, dy), AttributeOf(i)});
    } else {
      const double back = Uniform(engine, 1000, 15000);
      const double ahead = Uniform(engine, 1000, 15000);
      result.push_back({x - Along(back, dx), y - Along(back, dy), x + Along(ahead, dx),
                        y + Along(ahead, dy), AttributeOf(i)});
    }
  }
  return result;
}

const std::vector<Segment>& Segments(LineKind kind) {
  static const std::vector<Segment> shortLines = MakeSegments(LineKind::kShort);
  static const std::vector<Segment> longLines = MakeSegments(LineKind::kLong);
  return kind == LineKind::kShort ? shortLines : longLines;
}

float F(int value) { return static_cast<float>(value); }

std::unique_ptr<Display> GraphicsDisplay() {
  auto display = std::make_unique<Display>();
  display->SetGraphicsMode();
  return display;
}

// The generator as the streaks phase finds it: after the backdrop's draws.
Generator GeneratorAfterBackdrop() {
  const auto scratch = GraphicsDisplay();
  Generator numbers;
  DrawBackdrop(*scratch, numbers);
  return numbers;
}

// The segments the streaks phase draws, end points as it passes them.
const std::vector<RecordingDisplay::Line>& StreakLines() {
  static const std::vector<RecordingDisplay::Line> lines = [] {
    RecordingDisplay display;
    display.SetGraphicsMode();
    Generator numbers = GeneratorAfterBackdrop();
    DrawStreaks(display, numbers);
    return display.lines;
  }();
  return lines;
}

// The same segments rounded to whole pixels as the display rounds them.
const std::vector<Segment>& StreakSegments() {
  static const std::vector<Segment> segments = [] {
    std::vector<Segment> result;
    for (const RecordingDisplay::Line& line : StreakLines()) {
      result.push_back({RoundToInt(line.x1), RoundToInt(line.y1), RoundToInt(line.x2),
                        RoundToInt(line.y2), line.attribute});
    }
    return result;
  }();
  return segments;
}

// A 640x480 8-bit surface with the display's 16 default colours as its whole
// palette, and SDL's software renderer drawing on it. (SDL's line-method hint
// makes no difference to a renderer made this way, so it is left alone.)
class SdlCanvas {
 public:
  SdlCanvas() {
    const RgbPalette rgb = ToRgbPalette(kDefaultPalette);
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      colours_[i] = {rgb[i].red, rgb[i].green, rgb[i].blue, SDL_ALPHA_OPAQUE};
    }
    surface_ =
        SDL_CreateRGBSurfaceWithFormat(0, kScreenWidth, kScreenHeight, 8, SDL_PIXELFORMAT_INDEX8);
    palette_ = SDL_AllocPalette(kAttributeCount);
    if (surface_ == nullptr || palette_ == nullptr) return;
    if (SDL_SetPaletteColors(palette_, colours_.data(), 0, kAttributeCount) != 0 ||
        SDL_SetSurfacePalette(surface_, palette_) != 0) {
      return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
  }
  ~SdlCanvas() {
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (surface_ != nullptr) SDL_FreeSurface(surface_);
    if (palette_ != nullptr) SDL_FreePalette(palette_);
  }
  SdlCanvas(const SdlCanvas&) = delete;
  SdlCanvas& operator=(const SdlCanvas&) = delete;

  bool Ready() const { return renderer_ != nullptr; }
  SDL_Renderer* Renderer() const { return renderer_; }
  SDL_Surface* Surface() const { return surface_; }

  void SetColour(int attribute) {
    const SDL_Color& c = colours_[static_cast<std::size_t>(attribute)];
    SDL_SetRenderDrawColor(renderer_, c.r, c.g, c.b, c.a);
  }
  void DrawSegments(const std::vector<Segment>& segments) {
    for (const Segment& s : segments) {
      SetColour(s.attribute);
      SDL_RenderDrawLine(renderer_, s.x1, s.y1, s.x2, s.y2);
    }
    SDL_RenderFlush(renderer_);
  }
  int PixelAt(int x, int y) const {
    const auto* row = static_cast<const std::uint8_t*>(surface_->pixels) +
                      static_cast<std::ptrdiff_t>(y) * surface_->pitch;
    return row[x];
  }

 private:
  std::array<SDL_Color, kAttributeCount> colours_{};
  SDL_Surface* surface_ = nullptr;
  SDL_Palette* palette_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
};

void DrawSegments(Display& display, const std::vector<Segment>& segments) {
  for (const Segment& s : segments) {
    display.DrawLine(F(s.x1), F(s.y1), F(s.x2), F(s.y2), s.attribute);
  }
}

// How many pixels of the screen SDL left different from the display after
// both drew the same segments once on a blank screen.
int DifferingPixels(const std::vector<Segment>& segments) {
  SdlCanvas canvas;
  if (!canvas.Ready()) return -1;
  canvas.DrawSegments(segments);
  const auto display = GraphicsDisplay();
  DrawSegments(*display, segments);
  int differing = 0;
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (canvas.PixelAt(x, y) != display->PixelAt(x, y)) ++differing;
    }
  }
  return differing;
}

void CountItems(benchmark::State& state, std::size_t perIteration) {
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(perIteration));
}

// ---- Points ----

void BM_Points_Ours(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  const std::vector<Point>& points = RandomPoints();
  for (auto _ : state) {
    for (const Point& p : points) display->PlotPixel(F(p.x), F(p.y), p.attribute);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, points.size());
}

void BM_Points_SdlRenderDrawPoint(benchmark::State& state) {
  SdlCanvas canvas;
  if (!canvas.Ready()) return state.SkipWithError(SDL_GetError());
  const std::vector<Point>& points = RandomPoints();
  for (auto _ : state) {
    for (const Point& p : points) {
      canvas.SetColour(p.attribute);
      SDL_RenderDrawPoint(canvas.Renderer(), p.x, p.y);
    }
    SDL_RenderFlush(canvas.Renderer());
    benchmark::ClobberMemory();
  }
  CountItems(state, points.size());
}

// The floor: a bounds check and a store straight into the surface.
void BM_Points_SdlSurfaceWrite(benchmark::State& state) {
  SdlCanvas canvas;
  if (!canvas.Ready()) return state.SkipWithError(SDL_GetError());
  SDL_Surface* surface = canvas.Surface();
  auto* pixels = static_cast<std::uint8_t*>(surface->pixels);
  const std::vector<Point>& points = RandomPoints();
  for (auto _ : state) {
    for (const Point& p : points) {
      if (p.x < 0 || p.x >= surface->w || p.y < 0 || p.y >= surface->h) continue;
      pixels[static_cast<std::ptrdiff_t>(p.y) * surface->pitch + p.x] =
          static_cast<std::uint8_t>(p.attribute);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(pixels);
  CountItems(state, points.size());
}

// ---- Lines ----

void BM_Lines_Ours(benchmark::State& state, LineKind kind) {
  const auto display = GraphicsDisplay();
  const std::vector<Segment>& segments = Segments(kind);
  for (auto _ : state) {
    DrawSegments(*display, segments);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, segments.size());
}

void BM_Lines_Sdl(benchmark::State& state, LineKind kind) {
  SdlCanvas canvas;
  if (!canvas.Ready()) return state.SkipWithError(SDL_GetError());
  const std::vector<Segment>& segments = Segments(kind);
  for (auto _ : state) {
    canvas.DrawSegments(segments);
    benchmark::ClobberMemory();
  }
  CountItems(state, segments.size());
  state.counters["differing_px"] = DifferingPixels(segments);
}

// ---- Circles, fills, text ----

void BM_Circle_Radius4(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  const std::vector<Point>& centres = RandomPoints();
  for (auto _ : state) {
    for (const Point& c : centres) display->DrawCircle(F(c.x), F(c.y), 4, c.attribute);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, centres.size());
}

// A dot of the banner: its outline is the border, and the fill alternates
// between two attributes so that every fill has the whole inside to cover.
void BM_FloodFill_Radius4Dot(benchmark::State& state) {
  constexpr int kBorder = 15;
  const auto display = GraphicsDisplay();
  display->DrawCircle(320, 240, 4, kBorder);
  int fill = 1;
  for (auto _ : state) {
    display->FloodFill(320, 240, fill, kBorder);
    fill = 3 - fill;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_FloodFill_WholeScreen(benchmark::State& state) {
  constexpr int kBorder = 15;
  const auto display = GraphicsDisplay();
  int fill = 1;
  for (auto _ : state) {
    display->FloodFill(320, 240, fill, kBorder);
    fill = 3 - fill;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_PrintText_OneCharacter(benchmark::State& state) {
  constexpr std::string_view kCharacter = "C";
  const auto display = GraphicsDisplay();
  display->SetTextColor(15);
  for (auto _ : state) {
    display->SetTextCursor(15, 40);
    display->PrintText(kCharacter);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

// ---- The picture ----

void BM_Picture_Whole(benchmark::State& state) {
  const auto display = std::make_unique<Display>();
  for (auto _ : state) {
    display->SetGraphicsMode();
    LoadPalette(*display);
    Generator numbers;
    DrawBackdrop(*display, numbers);
    DrawStreaks(*display, numbers);
    DrawBanner(*display);
    DrawFrame(*display);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_Phase_SetGraphicsMode(benchmark::State& state) {
  const auto display = std::make_unique<Display>();
  for (auto _ : state) {
    display->SetGraphicsMode();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_Phase_LoadPalette(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  for (auto _ : state) {
    LoadPalette(*display);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->CurrentPalette().data());
  CountItems(state, 1);
}

void BM_Phase_Backdrop(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  for (auto _ : state) {
    Generator numbers;
    DrawBackdrop(*display, numbers);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_Phase_Streaks(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  const Generator start = GeneratorAfterBackdrop();
  for (auto _ : state) {
    Generator numbers = start;
    DrawStreaks(*display, numbers);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

// Each run needs a blank screen: on the banner's own dots the fills would
// stop at once. The banner's fills stop only at its own attribute, so the
// streaks under it would not change its work.
void BM_Phase_Banner(benchmark::State& state) {
  const auto display = std::make_unique<Display>();
  for (auto _ : state) {
    state.PauseTiming();
    display->SetGraphicsMode();
    state.ResumeTiming();
    DrawBanner(*display);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

void BM_Phase_Frame(benchmark::State& state) {
  const auto display = GraphicsDisplay();
  for (auto _ : state) {
    DrawFrame(*display);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, 1);
}

// The streak segments alone, without the phase's arithmetic, as the phase
// passes them to the display.
void BM_StreakSegments_Ours(benchmark::State& state) {
  const std::vector<RecordingDisplay::Line>& lines = StreakLines();
  if (lines.size() != kStreakSegments) return state.SkipWithError("unexpected segment count");
  const auto display = GraphicsDisplay();
  for (auto _ : state) {
    for (const RecordingDisplay::Line& l : lines) {
      display->DrawLine(l.x1, l.y1, l.x2, l.y2, l.attribute);
    }
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, lines.size());
}

// The same segments with their ends already rounded to whole pixels, just as
// SDL gets them below: the line drawing alone, without the rounding.
void BM_StreakSegments_OursWholePixels(benchmark::State& state) {
  const std::vector<Segment>& segments = StreakSegments();
  if (segments.size() != kStreakSegments) return state.SkipWithError("unexpected segment count");
  const auto display = GraphicsDisplay();
  for (auto _ : state) {
    DrawSegments(*display, segments);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(display->PixelBuffer().data());
  CountItems(state, segments.size());
}

void BM_StreakSegments_Sdl(benchmark::State& state) {
  const std::vector<Segment>& segments = StreakSegments();
  if (segments.size() != kStreakSegments) return state.SkipWithError("unexpected segment count");
  SdlCanvas canvas;
  if (!canvas.Ready()) return state.SkipWithError(SDL_GetError());
  for (auto _ : state) {
    canvas.DrawSegments(segments);
    benchmark::ClobberMemory();
  }
  CountItems(state, segments.size());
  state.counters["differing_px"] = DifferingPixels(segments);
}

BENCHMARK(BM_Points_Ours);
BENCHMARK(BM_Points_SdlRenderDrawPoint);
BENCHMARK(BM_Points_SdlSurfaceWrite);

BENCHMARK_CAPTURE(BM_Lines_Ours, short, LineKind::kShort);
BENCHMARK_CAPTURE(BM_Lines_Sdl, short, LineKind::kShort);
BENCHMARK_CAPTURE(BM_Lines_Ours, long_clipped, LineKind::kLong);
BENCHMARK_CAPTURE(BM_Lines_Sdl, long_clipped, LineKind::kLong);

BENCHMARK(BM_Circle_Radius4);
BENCHMARK(BM_FloodFill_Radius4Dot);
BENCHMARK(BM_FloodFill_WholeScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PrintText_OneCharacter);

BENCHMARK(BM_Picture_Whole)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_SetGraphicsMode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_LoadPalette);
BENCHMARK(BM_Phase_Backdrop)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_Streaks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_Banner)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Phase_Frame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreakSegments_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreakSegments_OursWholePixels)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StreakSegments_Sdl)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvantis
