// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace corvantis {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
constexpr int kAttributeCount = 16;
constexpr int kTextColumns = 80;
constexpr int kTextRows = 30;
constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// A palette colour value: blue * 65536 + green * 256 + red, 6-bit components.
using PaletteValue = std::uint32_t;
using Palette = std::array<PaletteValue, kAttributeCount>;
using Pixels = std::array<std::uint8_t, kScreenWidth * kScreenHeight>;

constexpr PaletteValue MakePaletteValue(int red, int green, int blue) {
  return static_cast<PaletteValue>(blue) * 65536U + static_cast<PaletteValue>(green) * 256U +
         static_cast<PaletteValue>(red);
}
constexpr int RedOf(PaletteValue v) { return static_cast<int>(v & 0xFFU); }
constexpr int GreenOf(PaletteValue v) { return static_cast<int>((v >> 8) & 0xFFU); }
constexpr int BlueOf(PaletteValue v) { return static_cast<int>((v >> 16) & 0xFFU); }

// A 6-bit component in 8 bits, by bit replication: 0 stays 0, 21 becomes 85,
// 42 becomes 170 and 63 becomes 255. Every screen and file uses this one way,
// through platform/palette_colours.h for a whole palette.
constexpr std::uint8_t ExpandComponent(int sixBits) {
  return static_cast<std::uint8_t>((sixBits << 2) | (sixBits >> 4));
}
// A palette colour value as 0xRRGGBB with 8-bit components.
constexpr std::uint32_t ToRgb888(PaletteValue v) {
  return static_cast<std::uint32_t>(ExpandComponent(RedOf(v))) << 16 |
         static_cast<std::uint32_t>(ExpandComponent(GreenOf(v))) << 8 |
         static_cast<std::uint32_t>(ExpandComponent(BlueOf(v)));
}

// The width and height of the largest rectangle of the picture's 4:3 shape
// that fits in `width` x `height`, for a screen too small to show it whole.
struct PictureSize {
  int width;
  int height;
};
constexpr PictureSize LargestPictureShape(int width, int height) {
  const long w = width;
  const long h = height;
  if (w * kScreenHeight <= h * kScreenWidth) {
    return {width, static_cast<int>(w * kScreenHeight / kScreenWidth)};
  }
  return {static_cast<int>(h * kScreenWidth / kScreenHeight), height};
}

// The palette of the graphics mode right after it is set: the standard 16
// colours of the PC's colour adapters, in 6-bit components.
extern const Palette kDefaultPalette;

// What the display tells whoever shows it on a real screen.
class DisplayEvents {
 public:
  virtual ~DisplayEvents() = default;
  // The graphics mode is being set; false when it cannot be shown.
  virtual bool GraphicsModeSet() = 0;
  // A drawing operation has written `pixels` pixels on the screen.
  virtual void Drawn(int pixels) = 0;
  // The text display is back.
  virtual void TextModeRestored() = 0;
};

// The 640x480 indexed display with its 16-entry palette and 8x16 text cells.
// Coordinates are singles, rounded to whole pixels ties to even; pixels off
// the screen are skipped. Misuse is reported as a thrown Fault.
class Display {
 public:
  explicit Display(DisplayEvents* events = nullptr) : events_(events) {}
  virtual ~Display() = default;
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  void SetGraphicsMode();
  void ClearScreen();
  void RestoreTextMode();
  bool InGraphicsMode() const { return graphics_; }

  void SetPaletteEntry(int attribute, std::int64_t value);

  void PlotPixel(float x, float y, int attribute);
  // Virtual so that a test can see the lines a phase asks for.
  virtual void DrawLine(float x1, float y1, float x2, float y2, int attribute);
  void DrawBox(float x1, float y1, float x2, float y2, int attribute);
  void DrawCircle(float x, float y, float radius, int attribute);
  void FloodFill(float x, float y, int fill, int border);
  int ReadPixel(float x, float y) const;

  void SetTextColor(int attribute);
  void SetTextCursor(int row, int column);
  void PrintText(std::string_view text);

  const Pixels& PixelBuffer() const { return pixels_; }
  // Palette entries written since the graphics mode was set.
  long PaletteWrites() const { return paletteWrites_; }
  const Palette& CurrentPalette() const { return palette_; }
  int PixelAt(int x, int y) const { return pixels_[Index(x, y)]; }

  // What changed, for whoever copies the display to a screen: every
  // operation that changes pixels or palette entries takes the next change
  // number and stamps the rows and entries it wrote with it. A copy made at
  // change number N is out of date exactly where a stamp is above N. An
  // entry written with the value it had is stamped all the same.
  using ChangeNumber = std::uint64_t;
  ChangeNumber LatestChange() const { return latestChange_; }
  // Rows are stamped in bands of kRowsPerChangeBand, so that a short line
  // costs one stamp: a row may be stamped by a write to its neighbours.
  static constexpr int kRowsPerChangeBand = 8;
  // Calls `visit(first, end)` for each run of rows first..end-1 stamped after
  // `since`, top to bottom, neighbouring bands in one run. Nothing is called
  // when only the palette changed.
  template <typename Visit>
  void ForEachChangedRowRun(ChangeNumber since, Visit&& visit) const {
    const auto bands = static_cast<int>(bandChanges_.size());
    for (int band = 0; band < bands;) {
      if (bandChanges_[static_cast<std::size_t>(band)] <= since) {
        ++band;
        continue;
      }
      const int first = band;
      while (band < bands && bandChanges_[static_cast<std::size_t>(band)] > since) ++band;
      visit(first * kRowsPerChangeBand, band * kRowsPerChangeBand);
    }
  }
  ChangeNumber PaletteChange(int attribute) const {
    return paletteChanges_[static_cast<std::size_t>(attribute)];
  }

 private:
  static constexpr std::size_t Index(int x, int y) {
    return static_cast<std::size_t>(y) * kScreenWidth + static_cast<std::size_t>(x);
  }
  static bool OnScreen(int x, int y) {
    return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
  }
  void Put(int x, int y, std::uint8_t attribute) {
    if (OnScreen(x, y)) pixels_[Index(x, y)] = attribute;
  }
  void Line(int x1, int y1, int x2, int y2, std::uint8_t attribute);
  void PrintGlyph(unsigned char code);
  void ScrollTextUp();
  void Report(int pixels);
  // Stamps rows `first` to `last` (on the screen, first <= last).
  void RowsChanged(int first, int last);
  void AllChanged();

  DisplayEvents* events_;
  bool graphics_ = false;
  Pixels pixels_{};
  Palette palette_ = kDefaultPalette;
  std::uint8_t textColor_ = 15;
  int cursorRow_ = 1;
  int cursorColumn_ = 1;
  long paletteWrites_ = 0;
  ChangeNumber latestChange_ = 0;
  std::array<ChangeNumber, kScreenHeight / kRowsPerChangeBand> bandChanges_{};
  std::array<ChangeNumber, kAttributeCount> paletteChanges_{};
};

}  // namespace corvantis
