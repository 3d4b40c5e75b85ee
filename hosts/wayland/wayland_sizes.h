#pragma once

// How large the Wayland host's buffers are: a surface has a size in the
// compositor's logical units, and its buffer is made at the physical pixels
// that size covers on the output, so that the compositor copies it 1:1
// (wp_viewporter maps the buffer onto the logical size). Needs no
// compositor: the host feeds in what the protocol said.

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

// The physical pixels a surface of `logical` units covers: from the
// compositor's preferred fractional scale where it tells one (`scale120`,
// 0 where not), else from the output's mode against its logical size, else
// from its whole scale. Rounded half away from zero; at least 1 x 1.
// `output` may be null (not on any output yet): then logical units are
// taken for pixels.
Size PhysicalSize(Size logical, int scale120, const OutputSize* output);

// The logical size a window asks for where the compositor leaves it to the
// window: the picture twice over in physical pixels where that fits the
// output, else once; at least the picture's physical size covered.
Size WindowedSize(int scale120, const OutputSize* output);

}  // namespace corvantis
