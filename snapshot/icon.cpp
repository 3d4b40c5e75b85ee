/*
 * Shrinks the picture by box averaging: each icon pixel gathers the colours of its own block of
 * picture pixels, looked up through the palette. Blocks share computed edges, so they tile the
 * picture without gaps or overlaps.
 */
#include "snapshot/icon.h"

#include <cstddef>

namespace corvantis {

Icon MakeIcon(const Pixels& picture, const RgbPalette& palette, int size) {
  Icon icon;
  icon.size = size;
  const auto side = static_cast<std::size_t>(size);
  icon.rgba.assign(side * side * 4, 0);
  // Keeps the screen's proportions, rounded to nearest: on a 640x480 screen, size 16 gives height
  // 12 and top 2.
  const int height = (size * kScreenHeight + kScreenWidth / 2) / kScreenWidth;
  const int top = (size - height) / 2;
  for (int y = 0; y < height; ++y) {
    const int fromRow = y * kScreenHeight / height;
    const int toRow = (y + 1) * kScreenHeight / height;
    for (int x = 0; x < size; ++x) {
      const int fromColumn = x * kScreenWidth / size;
      const int toColumn = (x + 1) * kScreenWidth / size;
      unsigned red = 0;
      unsigned green = 0;
      unsigned blue = 0;
      for (int row = fromRow; row < toRow; ++row) {
        for (int column = fromColumn; column < toColumn; ++column) {
          const Rgb& colour =
              palette[picture[static_cast<std::size_t>(row * kScreenWidth + column)] & 0x0F];
          red += colour.red;
          green += colour.green;
          blue += colour.blue;
        }
      }
      // Never zero while size stays within kLargestIcon; a larger one would leave blocks empty and
      // divide by zero. Adding half of it rounds the averages to nearest.
      const auto count = static_cast<unsigned>((toRow - fromRow) * (toColumn - fromColumn));
      const std::size_t at =
          (static_cast<std::size_t>(top + y) * side + static_cast<std::size_t>(x)) * 4;
      icon.rgba[at] = static_cast<std::uint8_t>((red + count / 2) / count);
      icon.rgba[at + 1] = static_cast<std::uint8_t>((green + count / 2) / count);
      icon.rgba[at + 2] = static_cast<std::uint8_t>((blue + count / 2) / count);
      icon.rgba[at + 3] = 0xFF;
    }
  }
  return icon;
}

}  // namespace corvantis
