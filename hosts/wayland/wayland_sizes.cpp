#include "hosts/wayland/wayland_sizes.h"

#include <algorithm>
#include <cstdint>

#include "platform/display.h"

namespace corvantis {

namespace {

// `value` * `numerator` / `denominator`, rounded half away from zero, for
// positive values.
int ScaleRounded(int value, std::int64_t numerator, std::int64_t denominator) {
  return static_cast<int>((2 * value * numerator + denominator) / (2 * denominator));
}

// `value` * `numerator` / `denominator`, rounded up.
int ScaleUp(int value, std::int64_t numerator, std::int64_t denominator) {
  return static_cast<int>((value * numerator + denominator - 1) / denominator);
}

// The ratio of physical to logical pixels, as a fraction per direction.
struct Ratio {
  std::int64_t widthNumerator = 1;
  std::int64_t widthDenominator = 1;
  std::int64_t heightNumerator = 1;
  std::int64_t heightDenominator = 1;
};

Ratio RatioOf(int scale120, const OutputSize* output) {
  if (scale120 > 0) {
    return {scale120, kFractionalScaleDenominator, scale120, kFractionalScaleDenominator};
  }
  if (output == nullptr) return {};
  const Size mode = output->TurnedMode();
  if (mode.width > 0 && mode.height > 0 && output->logicalWidth > 0 && output->logicalHeight > 0) {
    return {mode.width, output->logicalWidth, mode.height, output->logicalHeight};
  }
  const int scale = std::max(output->scale, 1);
  return {scale, 1, scale, 1};
}

}  // namespace

Size OutputSize::TurnedMode() const {
  if (transform % 2 == 1) return {modeHeight, modeWidth};
  return {modeWidth, modeHeight};
}

Size PhysicalSize(Size logical, int scale120, const OutputSize* output) {
  const Ratio ratio = RatioOf(scale120, output);
  return {std::max(ScaleRounded(std::max(logical.width, 1), ratio.widthNumerator,
                                ratio.widthDenominator),
                   1),
          std::max(ScaleRounded(std::max(logical.height, 1), ratio.heightNumerator,
                                ratio.heightDenominator),
                   1)};
}

Size WindowedSize(int scale120, const OutputSize* output) {
  int factor = 1;
  if (output != nullptr) {
    const Size mode = output->TurnedMode();
    if (mode.width >= 2 * kScreenWidth && mode.height >= 2 * kScreenHeight) factor = 2;
  }
  const Ratio ratio = RatioOf(scale120, output);
  return {ScaleUp(factor * kScreenWidth, ratio.widthDenominator, ratio.widthNumerator),
          ScaleUp(factor * kScreenHeight, ratio.heightDenominator, ratio.heightNumerator)};
}

}  // namespace corvantis
