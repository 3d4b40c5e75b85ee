// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/wayland/wayland_sizes.h"

#include <algorithm>
#include <cstdint>

#include "platform/display.h"

namespace corvantis {

namespace {

// `value` * `numerator` / `denominator`, rounded half away from zero, for
// positive values.
int ScaleRounded(int value, std::int64_t numerator, std::int64_t denominator) {
  // Adding half the divisor before dividing does the rounding, doubled throughout to stay in
  // integers: 5 at 180/120 is 7.5, computed as (1800 + 120) / 240 = 8.
  return static_cast<int>((2 * value * numerator + denominator) / (2 * denominator));
}

// `value` * `numerator` / `denominator`, rounded up.
int ScaleUp(int value, std::int64_t numerator, std::int64_t denominator) {
  return static_cast<int>((value * numerator + denominator - 1) / denominator);
}

}  // namespace

// An odd transform makes a 1920 x 1080 mode 1080 x 1920 on the desktop; 180 degrees and plain
// flips leave the sides as they are.
Size OutputSize::TurnedMode() const {
  if (transform % 2 == 1) return {modeHeight, modeWidth};
  return {modeWidth, modeHeight};
}

SurfaceScale ScaleOf(int scale120, const OutputSize* output, BufferMapping mapping) {
  if (mapping == BufferMapping::kWholeScale) {
    if (output == nullptr) return {};
    // At least 1, because FullScreenSize and WindowedSize divide by the numerators.
    const int scale = std::max(output->scale, 1);
    return {scale, 1, scale, 1};
  }
  if (scale120 > 0) {
    return {scale120, kFractionalScaleDenominator, scale120, kFractionalScaleDenominator};
  }
  if (output == nullptr) return {};
  const int scale = std::max(output->scale, 1);
  const Size mode = output->TurnedMode();
  // The checks for more than 0 also keep the remainders from dividing by zero. A 2880 x 1800 mode
  // over 1920 x 1200 units leaves a remainder and gives 2880/1920, or 1.5; 3840 x 2160 over 1920 x
  // 1080 leaves none, and the whole scale is used.
  if (mode.width > 0 && mode.height > 0 && output->logicalWidth > 0 && output->logicalHeight > 0 &&
      (mode.width % output->logicalWidth != 0 || mode.height % output->logicalHeight != 0)) {
    return {mode.width, output->logicalWidth, mode.height, output->logicalHeight};
  }
  return {scale, 1, scale, 1};
}

Size PhysicalSize(Size logical, const SurfaceScale& scale) {
  return {std::max(ScaleRounded(std::max(logical.width, 1), scale.widthNumerator,
                                scale.widthDenominator),
                   1),
          std::max(ScaleRounded(std::max(logical.height, 1), scale.heightNumerator,
                                scale.heightDenominator),
                   1)};
}

Size PhysicalSize(Size logical, int scale120, const OutputSize* output) {
  return PhysicalSize(logical, ScaleOf(scale120, output));
}

// The inverse of PhysicalSize, with numerators and denominators changing places: 2560 x 1440 at
// 180/120 gives 1707 x 960.
Size FullScreenSize(const SurfaceScale& scale, const OutputSize& output) {
  const Size mode = output.TurnedMode();
  return {
      std::max(ScaleRounded(std::max(mode.width, 1), scale.widthDenominator, scale.widthNumerator),
               1),
      std::max(
          ScaleRounded(std::max(mode.height, 1), scale.heightDenominator, scale.heightNumerator),
          1)};
}

namespace {

// The surface's scale on `output`: the preferred scale holds on the output
// entered, or anywhere before it entered one.
SurfaceScale ScaleOn(const SurfaceState& surface, const OutputSize* output) {
  // Any other output gets 0 for the preferred scale and so falls back on what it told about
  // itself.
  const bool preferred = surface.entered == nullptr || output == surface.entered;
  return ScaleOf(preferred ? surface.scale120 : 0, output, surface.mapping);
}

// Whether the surface's configure is the full-screen size of `output`.
bool FullScreenOn(const SurfaceState& surface, const OutputSize* output) {
  // `output` must not be null here, though ScaleOn accepts null.
  return FullScreenSize(ScaleOn(surface, output), *output) == surface.configured;
}

}  // namespace

SurfacePlace PlaceSurface(const SurfaceState& surface) {
  if (!surface.configured.Empty()) {
    // The entered output is asked first, so a surface that stays put is not taken for moved when
    // another output has the same full-screen size.
    if (surface.entered != nullptr && FullScreenOn(surface, surface.entered)) {
      return {surface.entered, ScaleOn(surface, surface.entered)};
    }
    const OutputSize* named = nullptr;
    bool several = false;
    for (const OutputSize* output : surface.outputs) {
      if (!FullScreenOn(surface, output)) continue;
      if (named == nullptr) {
        // The first match is kept, and later ones matter only if they would need a different
        // buffer. Outputs of 1920 x 1080 at scale 1 and 3840 x 2160 at scale 2 both match 1920 x
        // 1080 units but differ in pixels; two alike do not count as several.
        named = output;
      } else if (PhysicalSize(surface.configured, ScaleOn(surface, named)) !=
                 PhysicalSize(surface.configured, ScaleOn(surface, output))) {
        several = true;
      }
    }
    const bool moved = surface.fullScreen && surface.entered != nullptr;
    // Only a move waits for the enter; a surface that has entered nothing takes the first match
    // below, even among several.
    if (named != nullptr && moved && several) return {nullptr, {}, false};
    if (named != nullptr && (moved || surface.entered == nullptr)) {
      return {named, ScaleOn(surface, named)};
    }
  }
  const OutputSize* output = surface.entered;
  // With no outputs at all this stays null, and the scale is the preferred one if told, else 1.
  if (output == nullptr && !surface.outputs.empty()) output = surface.outputs.front();
  return {output, ScaleOn(surface, output)};
}

Size WindowedSize(int scale120, const OutputSize* output, BufferMapping mapping) {
  int factor = 1;
  if (output != nullptr) {
    const Size mode = output->TurnedMode();
    // Both directions must fit twice, measured on the turned mode; without an output the picture
    // is taken once.
    if (mode.width >= 2 * kScreenWidth && mode.height >= 2 * kScreenHeight) factor = 2;
  }
  const SurfaceScale ratio = ScaleOf(scale120, output, mapping);
  // Rounded up so that the window does not fall short of the picture: 1000 pixels at scale 3 need
  // 334 units, as 333 would cover only 999.
  return {ScaleUp(factor * kScreenWidth, ratio.widthDenominator, ratio.widthNumerator),
          ScaleUp(factor * kScreenHeight, ratio.heightDenominator, ratio.heightNumerator)};
}

}  // namespace corvantis
