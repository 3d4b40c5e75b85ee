// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/display.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "platform/fault.h"
#include "platform/font.h"
#include "platform/numbers.h"

namespace corvantis {

const Palette kDefaultPalette = {
    MakePaletteValue(0, 0, 0),    MakePaletteValue(0, 0, 42),   MakePaletteValue(0, 42, 0),
    MakePaletteValue(0, 42, 42),  MakePaletteValue(42, 0, 0),   MakePaletteValue(42, 0, 42),
    MakePaletteValue(42, 21, 0),  MakePaletteValue(42, 42, 42), MakePaletteValue(21, 21, 21),
    MakePaletteValue(21, 21, 63), MakePaletteValue(21, 63, 21), MakePaletteValue(21, 63, 63),
    MakePaletteValue(63, 21, 21), MakePaletteValue(63, 21, 63), MakePaletteValue(63, 63, 21),
    MakePaletteValue(63, 63, 63),
};

namespace {

constexpr int kMaxComponent = 63;

void Require(bool condition, const char* operation) {
  if (!condition) throw Fault(FaultCode::kIllegalFunctionCall, operation);
}

std::uint8_t CheckedAttribute(int attribute, const char* operation) {
  Require(attribute >= 0 && attribute < kAttributeCount, operation);
  return static_cast<std::uint8_t>(attribute);
}

// A coordinate rounded to a whole pixel; outside -32768..32767 is Overflow.
int Coordinate(float value, const char* operation) {
  try {
    return RoundToInt(value);
  } catch (const Fault&) {
    throw Fault(FaultCode::kOverflow, operation);
  }
}

}  // namespace

void Display::SetGraphicsMode() {
  if (events_ != nullptr && !events_->GraphicsModeSet()) {
    throw Fault(FaultCode::kIllegalFunctionCall, "SetGraphicsMode");
  }
  graphics_ = true;
  pixels_.fill(0);
  palette_ = kDefaultPalette;
  AllChanged();
  paletteWrites_ = 0;
  textColor_ = 15;
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Display::ClearScreen() {
  Require(graphics_, "ClearScreen");
  pixels_.fill(0);
  RowsChanged(0, kScreenHeight - 1);
  cursorRow_ = 1;
  cursorColumn_ = 1;
}

void Display::RestoreTextMode() {
  if (!graphics_) return;
  graphics_ = false;
  pixels_.fill(0);
  RowsChanged(0, kScreenHeight - 1);
  if (events_ != nullptr) events_->TextModeRestored();
}

void Display::SetPaletteEntry(int attribute, std::int64_t value) {
  const char* operation = "SetPaletteEntry";
  Require(graphics_, operation);
  const std::uint8_t index = CheckedAttribute(attribute, operation);
  Require(value >= 0 && value <= 0xFFFFFF, operation);
  const auto colour = static_cast<PaletteValue>(value);
  Require(RedOf(colour) <= kMaxComponent && GreenOf(colour) <= kMaxComponent &&
              BlueOf(colour) <= kMaxComponent,
          operation);
  palette_[index] = colour;
  paletteChanges_[index] = ++latestChange_;
  ++paletteWrites_;
}

void Display::PlotPixel(float x, float y, int attribute) {
  const char* operation = "PlotPixel";
  Require(graphics_, operation);
  const std::uint8_t colour = CheckedAttribute(attribute, operation);
  const int px = Coordinate(x, operation);
  const int py = Coordinate(y, operation);
  if (!OnScreen(px, py)) {
    Report(0);
    return;
  }
  pixels_[Index(px, py)] = colour;
  bandChanges_[static_cast<std::size_t>(py / kRowsPerChangeBand)] = ++latestChange_;
  Report(1);
}

void Display::DrawLine(float x1, float y1, float x2, float y2, int attribute) {
  const char* operation = "DrawLine";
  Require(graphics_, operation);
  const std::uint8_t colour = CheckedAttribute(attribute, operation);
  Line(Coordinate(x1, operation), Coordinate(y1, operation), Coordinate(x2, operation),
       Coordinate(y2, operation), colour);
}

// A line from (x1, y1) to (x2, y2), both ends drawn. Along the major axis it
// steps one pixel at a time; the minor coordinate of step i is the nearest
// to the exact line, halves rounded away from the start. Only the steps whose
// coordinates can lie on the screen are visited, so a line that reaches far
// beyond the edges costs no more than its visible part.
// One function on purpose: the clipping to the screen and the rounding of
// the minor coordinate share every variable, and together they give the
// exact pixels the picture is pinned to.
// NOLINTNEXTLINE(readability-function-size,readability-function-cognitive-complexity)
void Display::Line(int x1, int y1, int x2, int y2, std::uint8_t attribute) {
  const bool steep = std::abs(y2 - y1) > std::abs(x2 - x1);
  if (steep) {
    std::swap(x1, y1);
    std::swap(x2, y2);
  }
  // From here on x is the major axis; `limit` is its screen extent.
  const int limit = steep ? kScreenHeight - 1 : kScreenWidth - 1;
  const std::int64_t steps = std::abs(x2 - x1);
  const std::int64_t minor = std::abs(y2 - y1);
  const int xStep = x2 >= x1 ? 1 : -1;
  const int yStep = y2 >= y1 ? 1 : -1;
  std::int64_t first = 0;
  std::int64_t last = steps;
  if (xStep > 0) {
    first = std::max<std::int64_t>(first, -x1);
    last = std::min<std::int64_t>(last, limit - x1);
  } else {
    first = std::max<std::int64_t>(first, x1 - limit);
    last = std::min<std::int64_t>(last, x1);
  }
  // Narrowed to the steps whose minor coordinate can reach the screen, with a
  // step of slack either side: each pixel is still checked below.
  const int minorLimit = steep ? kScreenWidth - 1 : kScreenHeight - 1;
  const bool minorOnScreen = y1 >= 0 && y1 <= minorLimit && y2 >= 0 && y2 <= minorLimit;
  if (minor > 0 && !minorOnScreen) {
    const std::int64_t lowest = yStep > 0 ? -y1 : y1 - minorLimit;
    const std::int64_t highest = yStep > 0 ? minorLimit - y1 : y1;
    first = std::max(first, (lowest - 1) * steps / minor);
    last = std::min(last, (highest + 1) * steps / minor + 1);
  }
  if (first > last) {
    Report(0);
    return;
  }
  // offset(i) = (2 i minor + steps) / (2 steps), carried from one step to the
  // next as quotient and remainder.
  const std::int64_t twiceSteps = 2 * steps;
  std::int64_t offset = 0;
  std::int64_t remainder = steps;
  if (first > 0) {
    const std::int64_t numerator = 2 * first * minor + steps;
    offset = numerator / twiceSteps;
    remainder = numerator % twiceSteps;
  }
  const std::int64_t firstOffset = offset;
  int written = 0;
  for (std::int64_t i = first; i <= last; ++i) {
    const int x = x1 + xStep * static_cast<int>(i);
    const int y = y1 + yStep * static_cast<int>(offset);
    const int px = steep ? y : x;
    const int py = steep ? x : y;
    if (OnScreen(px, py)) {
      pixels_[Index(px, py)] = attribute;
      ++written;
    }
    remainder += 2 * minor;
    if (remainder >= twiceSteps) {
      remainder -= twiceSteps;
      ++offset;
    }
  }
  // The rows from the first step visited to one past the last, on the
  // screen: every row written and perhaps one more, with no cost per pixel.
  const int a =
      steep ? x1 + xStep * static_cast<int>(first) : y1 + yStep * static_cast<int>(firstOffset);
  const int b = steep ? x1 + xStep * static_cast<int>(last) : y1 + yStep * static_cast<int>(offset);
  RowsChanged(std::max(std::min(a, b), 0), std::min(std::max(a, b), kScreenHeight - 1));
  Report(written);
}

void Display::DrawBox(float x1, float y1, float x2, float y2, int attribute) {
  const char* operation = "DrawBox";
  Require(graphics_, operation);
  const std::uint8_t colour = CheckedAttribute(attribute, operation);
  const int left = Coordinate(x1, operation);
  const int top = Coordinate(y1, operation);
  const int right = Coordinate(x2, operation);
  const int bottom = Coordinate(y2, operation);
  Line(left, top, right, top, colour);
  Line(right, top, right, bottom, colour);
  Line(right, bottom, left, bottom, colour);
  Line(left, bottom, left, top, colour);
}

// The midpoint circle: one octant stepped along x, mirrored eight ways. The
// outline is 8-connected, which closes it against a 4-connected fill.
void Display::DrawCircle(float x, float y, float radius, int attribute) {
  const char* operation = "DrawCircle";
  Require(graphics_, operation);
  const std::uint8_t colour = CheckedAttribute(attribute, operation);
  const int cx = Coordinate(x, operation);
  const int cy = Coordinate(y, operation);
  const int r = std::abs(Coordinate(radius, operation));
  int ox = 0;
  int oy = r;
  int decision = 1 - r;
  int written = 0;
  while (ox <= oy) {
    const std::pair<int, int> points[] = {
        {ox, oy}, {-ox, oy}, {ox, -oy}, {-ox, -oy}, {oy, ox}, {-oy, ox}, {oy, -ox}, {-oy, -ox},
    };
    for (const auto& [dx, dy] : points) Put(cx + dx, cy + dy, colour);
    written += 8;
    if (decision < 0) {
      decision += 2 * ox + 3;
    } else {
      decision += 2 * (ox - oy) + 5;
      --oy;
    }
    ++ox;
  }
  const int top = std::max(cy - r, 0);
  const int bottom = std::min(cy + r, kScreenHeight - 1);
  if (top <= bottom) RowsChanged(top, bottom);
  Report(written);
}

// A scanline fill over an explicit work list, so that even a full-screen
// region needs no deep recursion. A pixel belongs to the region when it is not
// of the border attribute and has not been reached yet.
// One function on purpose: the scan of a row and the spans it queues above
// and below share the work list and the bounds.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void Display::FloodFill(float x, float y, int fill, int border) {
  const char* operation = "FloodFill";
  Require(graphics_, operation);
  const std::uint8_t fillColour = CheckedAttribute(fill, operation);
  const std::uint8_t borderColour = CheckedAttribute(border, operation);
  const int startX = Coordinate(x, operation);
  const int startY = Coordinate(y, operation);
  if (!OnScreen(startX, startY) || pixels_[Index(startX, startY)] == borderColour) return;

  int written = 0;
  int topRow = startY;
  int bottomRow = startY;
  try {
    std::vector<bool> reached(pixels_.size(), false);
    std::vector<std::pair<int, int>> seeds{{startX, startY}};
    const auto open = [&](int px, int py) {
      return !reached[Index(px, py)] && pixels_[Index(px, py)] != borderColour;
    };
    while (!seeds.empty()) {
      const auto [sx, sy] = seeds.back();
      seeds.pop_back();
      if (!open(sx, sy)) continue;
      int left = sx;
      while (left > 0 && open(left - 1, sy)) --left;
      int right = sx;
      while (right < kScreenWidth - 1 && open(right + 1, sy)) ++right;
      for (int px = left; px <= right; ++px) {
        reached[Index(px, sy)] = true;
        pixels_[Index(px, sy)] = fillColour;
      }
      written += right - left + 1;
      topRow = std::min(topRow, sy);
      bottomRow = std::max(bottomRow, sy);
      for (const int ny : {sy - 1, sy + 1}) {
        if (ny < 0 || ny >= kScreenHeight) continue;
        bool inRun = false;
        for (int px = left; px <= right; ++px) {
          const bool fillable = open(px, ny);
          if (fillable && !inRun) seeds.emplace_back(px, ny);
          inRun = fillable;
        }
      }
    }
  } catch (const std::bad_alloc&) {
    RowsChanged(topRow, bottomRow);
    Report(written);
    throw Fault(FaultCode::kOutOfMemory, operation);
  }
  RowsChanged(topRow, bottomRow);
  Report(written);
}

int Display::ReadPixel(float x, float y) const {
  const char* operation = "ReadPixel";
  Require(graphics_, operation);
  const int px = Coordinate(x, operation);
  const int py = Coordinate(y, operation);
  return OnScreen(px, py) ? pixels_[Index(px, py)] : -1;
}

void Display::SetTextColor(int attribute) {
  Require(graphics_, "SetTextColor");
  textColor_ = CheckedAttribute(attribute, "SetTextColor");
}

void Display::SetTextCursor(int row, int column) {
  const char* operation = "SetTextCursor";
  Require(graphics_, operation);
  Require(row >= 1 && row <= kTextRows && column >= 1 && column <= kTextColumns, operation);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void Display::PrintText(std::string_view text) {
  Require(graphics_, "PrintText");
  for (const char c : text) {
    PrintGlyph(static_cast<unsigned char>(c));
    if (++cursorColumn_ > kTextColumns) {
      cursorColumn_ = 1;
      if (++cursorRow_ > kTextRows) {
        ScrollTextUp();
        cursorRow_ = kTextRows;
      }
    }
  }
}

// Rewrites the whole cell under the cursor: glyph pixels in the text colour,
// all others 0.
void Display::PrintGlyph(unsigned char code) {
  const int left = (cursorColumn_ - 1) * kCellWidth;
  const int top = (cursorRow_ - 1) * kCellHeight;
  for (int row = 0; row < kCellHeight; ++row) {
    const std::uint8_t bits =
        kFont8x16[static_cast<std::size_t>(code) * kGlyphRows + static_cast<std::size_t>(row)];
    for (int column = 0; column < kCellWidth; ++column) {
      const bool lit = (bits & (0x80U >> column)) != 0;
      pixels_[Index(left + column, top + row)] = lit ? textColor_ : 0;
    }
  }
  RowsChanged(top, top + kCellHeight - 1);
  Report(kCellWidth * kCellHeight);
}

// Text written past the last cell moves the whole picture up one text row.
void Display::ScrollTextUp() {
  const std::size_t rowBytes = static_cast<std::size_t>(kScreenWidth) * kCellHeight;
  std::copy(pixels_.begin() + static_cast<std::ptrdiff_t>(rowBytes), pixels_.end(),
            pixels_.begin());
  std::fill(pixels_.end() - static_cast<std::ptrdiff_t>(rowBytes), pixels_.end(), 0);
  RowsChanged(0, kScreenHeight - 1);
  Report(kScreenWidth * kScreenHeight);
}

void Display::RowsChanged(int first, int last) {
  if (first > last) return;
  const ChangeNumber change = ++latestChange_;
  // Most operations change one band or two: stamped without a loop.
  const auto top = static_cast<unsigned>(first) / kRowsPerChangeBand;
  const auto bottom = static_cast<unsigned>(last) / kRowsPerChangeBand;
  bandChanges_[top] = change;
  bandChanges_[bottom] = change;
  for (auto band = top + 1; band < bottom; ++band) bandChanges_[band] = change;
}

void Display::AllChanged() {
  ++latestChange_;
  bandChanges_.fill(latestChange_);
  paletteChanges_.fill(latestChange_);
}

void Display::Report(int pixels) {
  if (events_ != nullptr) events_->Drawn(pixels);
}

}  // namespace corvantis
