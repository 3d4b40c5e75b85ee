// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/picture/picture_scaler.h"

#include <algorithm>
#include <cstring>

#include "platform/palette_colours.h"

namespace corvantis {

namespace {

// Maps the fixed-size picture onto a rectangle of a 32-bit buffer. SetTarget must come first: it
// works out which source pixel each target column and row samples, plus the inverse maps. DrawRows
// uses the inverse row map to turn a range of source rows into target rows, converts each sampled
// row through a table of pixel pairs, widens it and copies it for repeats. TargetOf reads the same
// inverse maps, so the rectangles it reports match the pixels drawn.
std::uint16_t CentreSample(std::size_t target, std::size_t targetSize, std::size_t sourceSize) {
  return static_cast<std::uint16_t>((2 * target + 1) * sourceSize / (2 * targetSize));
}

// Walks both sequences once, which works only because `samples` never decreases. With 320 columns
// for 640 the samples are 1, 3, 5..., so `first` begins 0, 0, 1, 1, 2: source column 0 spans 0 to
// 0 and does not show, column 1 spans 0 to 1. The extra last entry equals the number of samples,
// so a range may end at `sourceSize`.
void InvertSamples(const std::vector<std::uint16_t>& samples, int sourceSize,
                   std::vector<int>& first) {
  first.resize(static_cast<std::size_t>(sourceSize) + 1);
  std::size_t target = 0;
  for (int source = 0; source <= sourceSize; ++source) {
    while (target < samples.size() && samples[target] < source) ++target;
    first[static_cast<std::size_t>(source)] = static_cast<int>(target);
  }
}

}  // namespace

Rect FitPicture(int drawableWidth, int drawableHeight) {
  if (drawableWidth <= 0 || drawableHeight <= 0) return {};
  // The tighter side decides: 1920x1080 gives min(3, 2) = 2, so 1280x960 placed at 320, 60.
  const int factor = std::min(drawableWidth / kScreenWidth, drawableHeight / kScreenHeight);
  int width = kScreenWidth * factor;
  int height = kScreenHeight * factor;
  if (factor == 0) {
    // Too small for the picture: the largest 4:3 rectangle.
    const PictureSize shrunk = LargestPictureShape(drawableWidth, drawableHeight);
    width = shrunk.width;
    height = shrunk.height;
    if (width == 0 || height == 0) return {};
  }
  return {(drawableWidth - width) / 2, (drawableHeight - height) / 2, width, height};
}

PixelLookup XrgbLookup(const Palette& palette) { return ToRgb888Palette(palette); }

void PictureScaler::SetTarget(Rect rect) {
  target_ = rect;
  // A negative extent counts as 0 here; cast straight to size_t it would ask for an enormous
  // vector.
  sourceColumn_.resize(static_cast<std::size_t>(std::max(rect.width, 0)));
  sourceRow_.resize(static_cast<std::size_t>(std::max(rect.height, 0)));
  // The source pixel under the centre of each target pixel, as a GPU samples
  // a texture nearest neighbour: exact for whole factors, evenly spread when
  // shrinking.
  for (std::size_t x = 0; x < sourceColumn_.size(); ++x) {
    sourceColumn_[x] = CentreSample(x, sourceColumn_.size(), kScreenWidth);
  }
  for (std::size_t y = 0; y < sourceRow_.size(); ++y) {
    sourceRow_[y] = CentreSample(y, sourceRow_.size(), kScreenHeight);
  }
  // Inverse maps: the first target column (row) sampling each source column
  // (row) or a later one; the samples never go backwards.
  InvertSamples(sourceColumn_, kScreenWidth, firstColumn_);
  InvertSamples(sourceRow_, kScreenHeight, firstRow_);
  const int factor = rect.width / kScreenWidth;
  // Set only when both sides are the same exact multiple: 1280x960 gives 2, while 1280x720 gives 0
  // and goes through the column map.
  wholeFactor_ =
      factor > 0 && rect.width == factor * kScreenWidth && rect.height == factor * kScreenHeight
          ? factor
          : 0;
}

// The ends are exclusive and may equal the picture's width or height. At twice the size, columns
// 10 to 12 land at 20 to 24, a width of 4. Before SetTarget the maps are empty and so is the
// result.
Rect PictureScaler::TargetOf(int x0, int x1, int y0, int y1) const {
  const auto at = [](const std::vector<int>& first, int source) {
    return first.empty() ? 0 : first[static_cast<std::size_t>(source)];
  };
  const int left = at(firstColumn_, x0);
  const int top = at(firstRow_, y0);
  return {target_.x + left, target_.y + top, at(firstColumn_, x1) - left, at(firstRow_, y1) - top};
}

void PictureScaler::DrawRows(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                             std::ptrdiff_t pitch, int first, int end) {
  // Two pixels at a time: one lookup and one 8-byte store for a pair.
  for (std::size_t i = 0; i < pairs_.size(); ++i) pairs_[i] = {lookup[i & 0x0FU], lookup[i >> 4]};
  const std::size_t width = sourceColumn_.size();
  const std::uint32_t* previous = nullptr;
  int previousSource = -1;
  if (firstRow_.empty()) return;
  const auto firstTarget = static_cast<std::size_t>(firstRow_[static_cast<std::size_t>(first)]);
  const auto endTarget = static_cast<std::size_t>(firstRow_[static_cast<std::size_t>(end)]);
  for (std::size_t y = firstTarget; y < endTarget; ++y) {
    std::uint32_t* row = buffer + (target_.y + static_cast<std::ptrdiff_t>(y)) * pitch + target_.x;
    const int source = sourceRow_[y];
    // `previous` points into the buffer at the row converted last in this same call, so a repeat
    // costs one copy and no lookups.
    if (source == previousSource) {
      std::memcpy(row, previous, width * sizeof(std::uint32_t));
      continue;
    }
    const std::uint8_t* in = pixels.data() + static_cast<std::size_t>(source) * kScreenWidth;
    if (wholeFactor_ == 1) {
      ConvertRow(in, row);
    } else {
      // ConvertRow always writes a full picture width, which could overrun a shrunk rectangle, so
      // other sizes go through `convertedRow_`.
      ConvertRow(in, convertedRow_.data());
      Widen(row);
    }
    previous = row;
    previousSource = source;
  }
}

void PictureScaler::ConvertRow(const std::uint8_t* in, std::uint32_t* out) const {
  for (std::size_t x = 0; x < kScreenWidth; x += 2) {
    const std::size_t pair = (in[x] & 0x0FU) | (in[x + 1] & 0x0FU) << 4;
    std::memcpy(out + x, pairs_[pair].data(), sizeof(PixelPair));
  }
}

namespace {

template <int kFactor>
void WidenBy(const std::uint32_t* in, std::uint32_t* out) {
  for (std::size_t x = 0; x < kScreenWidth; ++x) {
    for (int i = 0; i < kFactor; ++i) *out++ = in[x];
  }
}

}  // namespace

void PictureScaler::Widen(std::uint32_t* row) const {
  const std::uint32_t* in = convertedRow_.data();
  switch (wholeFactor_) {
    case 2:
      return WidenBy<2>(in, row);
    case 3:
      return WidenBy<3>(in, row);
    case 4:
      return WidenBy<4>(in, row);
    default:
      break;
  }
  // Serves shrunk or uneven targets and whole factors of 5 or more.
  for (std::size_t x = 0; x < sourceColumn_.size(); ++x) row[x] = in[sourceColumn_[x]];
}

}  // namespace corvantis
