// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/icon.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "scene/picture_roles.h"

namespace corvantis {

namespace {

// The icon's pixels with the picture's area in them: `height` rows from
// `top`, the full width. Pixels outside that area are never written.
class Canvas {
 public:
  Canvas(Icon& icon, int height) : icon_(icon), height_(height), top_((icon.size - height) / 2) {}

  int Width() const { return icon_.size; }
  int Height() const { return height_; }

  // (x, y) counted from the area's top left corner.
  void Put(int x, int y, const Rgb& colour) {
    if (x < 0 || x >= icon_.size || y < 0 || y >= height_) return;
    const auto side = static_cast<std::size_t>(icon_.size);
    const std::size_t at =
        (static_cast<std::size_t>(top_ + y) * side + static_cast<std::size_t>(x)) * 4;
    icon_.rgba[at] = colour.red;
    icon_.rgba[at + 1] = colour.green;
    icon_.rgba[at + 2] = colour.blue;
    icon_.rgba[at + 3] = 0xFF;
  }

  // A picture pixel's coordinates, or a point between them, in the area's:
  // the picture's pixel x covers x to x + 1, as the icon's pixels do.
  double X(double pictureX) const { return (pictureX + 0.5) * Width() / kScreenWidth; }
  double Y(double pictureY) const { return (pictureY + 0.5) * Height() / kScreenHeight; }

  // A line one pixel wide, both ends drawn, between points of the area.
  void Line(double x1, double y1, double x2, double y2, const Rgb& colour) {
    const double steps = std::max(1.0, std::ceil(std::max(std::fabs(x2 - x1), std::fabs(y2 - y1))));
    for (double step = 0; step <= steps; ++step) {
      const double along = step / steps;
      Put(static_cast<int>(std::floor(x1 + (x2 - x1) * along)),
          static_cast<int>(std::floor(y1 + (y2 - y1) * along)), colour);
    }
  }

 private:
  Icon& icon_;
  int height_;
  int top_;
};

// Every n-th streak, so that those drawn meet the edge kIconStreakSpacing
// pixels apart on average.
std::size_t StreakStep(std::size_t streaks, const Canvas& canvas) {
  const auto edge = static_cast<std::size_t>(2 * (canvas.Width() + canvas.Height()));
  const std::size_t wanted = streaks * kIconStreakSpacing;
  return std::max<std::size_t>(1, (wanted + edge - 1) / edge);
}

int Attribute(const Pixels& picture, int x, int y) {
  return picture[static_cast<std::size_t>(y * kScreenWidth + x)];
}

// The frame's width where the picture shows it: at the left edge, halfway
// down.
int FrameWidth(const Pixels& picture) {
  int width = 0;
  while (width < kScreenWidth && Attribute(picture, width, kScreenHeight / 2) == kFrameAttribute) {
    ++width;
  }
  return width;
}

void DrawStreaks(Canvas& canvas, const RgbPalette& palette, const std::vector<DrawnStreak>& streaks,
                 std::size_t step) {
  for (std::size_t s = 0; s < streaks.size(); s += step) {
    const DrawnStreak& streak = streaks[s];
    for (std::size_t i = 0; i + 1 < streak.points.size() && i < streak.attributes.size(); ++i) {
      const DrawnStreak::Point& from = streak.points[i];
      const DrawnStreak::Point& to = streak.points[i + 1];
      canvas.Line(canvas.X(from.x), canvas.Y(from.y), canvas.X(to.x), canvas.Y(to.y),
                  palette[static_cast<std::size_t>(streak.attributes[i] & 0x0F)]);
    }
  }
}

void DrawDots(Canvas& canvas, const Pixels& picture, const RgbPalette& palette) {
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      if (Attribute(picture, x, y) == kDotAttribute) {
        canvas.Put(static_cast<int>(canvas.X(x)), static_cast<int>(canvas.Y(y)),
                   palette[kDotAttribute]);
      }
    }
  }
}

void DrawBanner(Canvas& canvas, const Pixels& picture, const RgbPalette& palette) {
  for (int y = 0; y < canvas.Height(); ++y) {
    const int fromRow = y * kScreenHeight / canvas.Height();
    const int toRow = (y + 1) * kScreenHeight / canvas.Height();
    for (int x = 0; x < canvas.Width(); ++x) {
      const int fromColumn = x * kScreenWidth / canvas.Width();
      const int toColumn = (x + 1) * kScreenWidth / canvas.Width();
      int banner = 0;
      for (int row = fromRow; row < toRow; ++row) {
        for (int column = fromColumn; column < toColumn; ++column) {
          if (Attribute(picture, column, row) == kBannerAttribute) ++banner;
        }
      }
      if (3 * banner >= (toRow - fromRow) * (toColumn - fromColumn) && banner > 0) {
        canvas.Put(x, y, palette[kBannerAttribute]);
      }
    }
  }
}

void DrawFrame(Canvas& canvas, const Pixels& picture, const RgbPalette& palette) {
  const int pictureWidth = FrameWidth(picture);
  if (pictureWidth == 0) return;
  const int width = std::max(1, (pictureWidth * canvas.Width() + kScreenWidth / 2) / kScreenWidth);
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) {
      if (x < width || x >= canvas.Width() - width || y < width || y >= canvas.Height() - width) {
        canvas.Put(x, y, palette[kFrameAttribute]);
      }
    }
  }
}

}  // namespace

Icon MakeIcon(const Pixels& picture, const RgbPalette& palette,
              const std::vector<DrawnStreak>& streaks, int size) {
  Icon icon;
  icon.size = size;
  const auto side = static_cast<std::size_t>(size);
  icon.rgba.assign(side * side * 4, 0);
  Canvas canvas(icon, (size * kScreenHeight + kScreenWidth / 2) / kScreenWidth);
  for (int y = 0; y < canvas.Height(); ++y) {
    for (int x = 0; x < canvas.Width(); ++x) canvas.Put(x, y, palette[kBackgroundAttribute]);
  }
  const std::size_t step = StreakStep(streaks.size(), canvas);
  if (step == 1) DrawDots(canvas, picture, palette);
  DrawStreaks(canvas, palette, streaks, step);
  DrawBanner(canvas, picture, palette);
  DrawFrame(canvas, picture, palette);
  return icon;
}

}  // namespace corvantis
