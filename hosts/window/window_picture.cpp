/*
 * Turns the display's attribute pixels into 32-bit colours inside a centred rectangle of a larger
 * buffer, and tells whether the display differs from the one last seen. FitPictureInWindow yields
 * such a rectangle and SetTarget derives the sampling maps from it, so SetTarget has to run before
 * Draw and again when the rectangle changes. Draw converts a source row, widens it, and copies the
 * result for target rows that repeat it.
 */
#include <algorithm>
#include <cstring>

#include "hosts/window/window_host.h"

namespace corvantis {

namespace {

// Whole-number form of (target + 0.5) * sourceSize / targetSize, rounded down, so the result stays
// below sourceSize. Shrinking 640 to 320, target 0 gives 1 and target 1 gives 3.
std::uint16_t CentreSample(std::size_t target, std::size_t targetSize, std::size_t sourceSize) {
  return static_cast<std::uint16_t>((2 * target + 1) * sourceSize / (2 * targetSize));
}

}  // namespace

PictureRect FitPictureInWindow(int drawableWidth, int drawableHeight) {
  if (drawableWidth <= 0 || drawableHeight <= 0) return {};
  const int factor = std::min(drawableWidth / kScreenWidth, drawableHeight / kScreenHeight);
  int width = kScreenWidth * factor;
  int height = kScreenHeight * factor;
  if (factor == 0) {
    // Too small for the picture: the largest 4:3 rectangle.
    const PictureSize shrunk = LargestPictureShape(drawableWidth, drawableHeight);
    width = shrunk.width;
    height = shrunk.height;
    // If either side comes out zero the whole rectangle is emptied, offsets included.
    if (width == 0 || height == 0) return {};
  }
  return {(drawableWidth - width) / 2, (drawableHeight - height) / 2, width, height};
}

PixelLookup XrgbLookup(const Palette& palette) {
  PixelLookup lookup{};
  for (std::size_t i = 0; i < lookup.size(); ++i) lookup[i] = ToRgb888(palette[i]);
  return lookup;
}

void PictureScaler::SetTarget(PictureRect rect) {
  target_ = rect;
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
  const int factor = rect.width / kScreenWidth;
  wholeFactor_ =
      factor > 0 && rect.width == factor * kScreenWidth && rect.height == factor * kScreenHeight
          ? factor
          : 0;
}

void PictureScaler::Draw(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                         std::ptrdiff_t pitch) {
  // Two pixels at a time: one lookup and one 8-byte store for a pair.
  for (std::size_t i = 0; i < pairs_.size(); ++i) pairs_[i] = {lookup[i & 0x0FU], lookup[i >> 4]};
  const std::size_t width = sourceColumn_.size();
  const std::uint32_t* previous = nullptr;
  // No source row is -1, so the first target row is converted before anything is copied from
  // `previous`.
  int previousSource = -1;
  for (std::size_t y = 0; y < sourceRow_.size(); ++y) {
    std::uint32_t* row = buffer + (target_.y + static_cast<std::ptrdiff_t>(y)) * pitch + target_.x;
    const int source = sourceRow_[y];
    if (source == previousSource) {
      std::memcpy(row, previous, width * sizeof(std::uint32_t));
      continue;
    }
    const std::uint8_t* in = pixels.data() + static_cast<std::size_t>(source) * kScreenWidth;
    // ConvertRow writes kScreenWidth pixels, so it may write straight into the buffer only when
    // the target is exactly that wide.
    if (wholeFactor_ == 1) {
      ConvertRow(in, row);
    } else {
      ConvertRow(in, convertedRow_.data());
      Widen(row);
    }
    previous = row;
    previousSource = source;
  }
}

void PictureScaler::ConvertRow(const std::uint8_t* in, std::uint32_t* out) const {
  for (std::size_t x = 0; x < kScreenWidth; x += 2) {
    // The left pixel takes the low four bits: attributes 3 and 10 give 163, whose entry holds
    // lookup[3] and lookup[10].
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
    // Factors above 4 and shrunk pictures (0) use the column map below.
    default:
      break;
  }
  for (std::size_t x = 0; x < sourceColumn_.size(); ++x) row[x] = in[sourceColumn_[x]];
}

// Also records what it compared, so asking twice about the same display gives true, then false.
// Until known_ is set both halves count as different and are copied without a comparison.
bool ShownPicture::Changed(const Display& display) {
  const bool paletteSame = known_ && display.CurrentPalette() == palette_;
  const bool pixelsSame = known_ && display.PixelBuffer() == pixels_;
  if (paletteSame && pixelsSame) return false;
  if (!paletteSame) palette_ = display.CurrentPalette();
  if (!pixelsSame) pixels_ = display.PixelBuffer();
  known_ = true;
  return true;
}

}  // namespace corvantis
