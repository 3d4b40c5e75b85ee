// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// How large the Wayland host's buffers are: a surface has a size in the
// compositor's logical units, and its buffer is made at the physical pixels
// that size covers on the output, so that the compositor copies it 1:1
// (wp_viewporter maps the buffer onto the logical size; without it, the
// buffer is the logical size times the output's whole scale, which
// wl_surface.set_buffer_scale declares). Needs no compositor: the host
// feeds in what the protocol said.

#include <cstdint>
#include <span>

#include "hosts/picture/picture_geometry.h"

namespace corvantis {

// What an output told about itself.
struct OutputSize {
  // Its current mode in physical pixels, as the panel has them: before the
  // output's transform turns them.
  int modeWidth = 0;
  int modeHeight = 0;
  // wl_output's transform (0..7); odd values turn the output by 90 or 270
  // degrees, so that its width on the desktop is the mode's height.
  int transform = 0;
  // wl_output's whole scale, the only one a compositor without xdg-output
  // tells.
  int scale = 1;
  // xdg-output's logical size: the desktop's units the output covers; 0
  // where not told.
  int logicalWidth = 0;
  int logicalHeight = 0;

  // The mode as it lies on the desktop.
  Size TurnedMode() const;
};

// fractional-scale-v1's preferred scale is in 120ths.
inline constexpr int kFractionalScaleDenominator = 120;

// The ratio of physical to logical pixels on a surface, as a fraction per
// direction.
struct SurfaceScale {
  std::int64_t widthNumerator = 1;
  std::int64_t widthDenominator = 1;
  std::int64_t heightNumerator = 1;
  std::int64_t heightDenominator = 1;

  bool operator==(const SurfaceScale&) const = default;
};

// How a surface's buffer is mapped onto it: by wp_viewporter, onto any
// logical size, or, where the compositor has no viewporter, by a whole
// buffer scale alone.
enum class BufferMapping { kViewport, kWholeScale };

// The scale of a surface, from the most direct word the compositor gives:
// fractional-scale-v1's preferred scale where it told one (`scale120`, 0
// where not); else the output's whole wl_output.scale, unless xdg-output's
// logical size makes the mode a fractional multiple of it (a compositor
// with fractional scales but no fractional-scale-v1: the whole scale is
// only the next one up). A logical size that makes the mode a whole
// multiple says nothing the whole scale does not, and some compositors
// give it in physical pixels. `output` may be null (not on any output
// yet): then logical units are taken for pixels. With kWholeScale, only
// the output's whole wl_output.scale can be declared: the preferred and
// the logical size's scales are passed over, and where they are
// fractional the compositor scales the buffer down.
SurfaceScale ScaleOf(int scale120, const OutputSize* output,
                     BufferMapping mapping = BufferMapping::kViewport);

// The physical pixels a surface of `logical` units covers at `scale`.
// Rounded half away from zero; at least 1 x 1.
Size PhysicalSize(Size logical, const SurfaceScale& scale);
Size PhysicalSize(Size logical, int scale120, const OutputSize* output);

// The logical size of a window full screen on `output` at `scale`: the
// output's mode on the desktop in logical units, where the compositor
// leaves the size to the window (rounded half away from zero).
Size FullScreenSize(const SurfaceScale& scale, const OutputSize& output);

// Where a surface is, for its size: which output, and its scale there.
struct SurfacePlace {
  const OutputSize* output = nullptr;  // null: none known
  SurfaceScale scale;
  // False while a full-screen configure names by its size an output the
  // surface has not entered, which more than one output could be at
  // different scales: the enter to come says which.
  bool known = true;
};

// What a surface knows of where it is: the outputs, the one it entered
// first (null before any), fractional-scale-v1's preferred scale (0 where
// not told) and its latest configure.
struct SurfaceState {
  std::span<const OutputSize* const> outputs;
  const OutputSize* entered = nullptr;
  int scale120 = 0;
  Size configured;
  bool fullScreen = false;
  BufferMapping mapping = BufferMapping::kViewport;
};

// The output a surface shows on and its scale. The preferred scale is the
// compositor's for the output the surface is on, or, before it entered
// any, for the one it will be put on. A full-screen configure comes before
// the enter of an output the surface is moved to: its size names the
// output of that full-screen size, at that output's own scale. Otherwise:
// the output first entered; before any, the one whose full-screen size the
// surface was given, else the first.
SurfacePlace PlaceSurface(const SurfaceState& surface);

// The logical size a window asks for where the compositor leaves it to the
// window: the picture twice over in physical pixels where that fits the
// output, else once; at least the picture's physical size covered.
Size WindowedSize(int scale120, const OutputSize* output,
                  BufferMapping mapping = BufferMapping::kViewport);

}  // namespace corvantis
