#include "hosts/terminal/terminal_pixels.h"

#include <algorithm>
#include <array>

#include "hosts/terminal/terminal_escapes.h"
#include "platform/display.h"

namespace corvantis {

namespace {
constexpr int kSixelBand = 6;
}  // namespace

PixelPainter::PixelPainter(TerminalGraphics graphics, const PictureLayout& layout,
                           ChafaTermInfo* info, ColourDepth depth)
    : graphics_(graphics), layout_(layout), colours_(info, depth) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, layout_.columns, layout_.rows);
  chafa_canvas_config_set_cell_geometry(config, layout_.cellWidth, layout_.cellHeight);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, graphics_ == TerminalGraphics::kSixel
                                                 ? CHAFA_PIXEL_MODE_SIXELS
                                                 : CHAFA_PIXEL_MODE_KITTY);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  // The image sequences are the same on every terminal that has them, and
  // the terminal's name need not say that it has them.
  termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  imageWidth_ = layout_.columns * layout_.cellWidth;
  imageHeight_ = layout_.rows * layout_.cellHeight;
  // libchafa makes sixel images in whole bands of six rows and scales the
  // pixels it gets to them: given whole bands, it copies them unscaled.
  if (graphics_ == TerminalGraphics::kSixel)
    imageHeight_ = std::max(kSixelBand, imageHeight_ / kSixelBand * kSixelBand);
  pictureHeight_ = std::min(layout_.pictureHeight, imageHeight_);
  image_.assign(static_cast<std::size_t>(imageWidth_) * static_cast<std::size_t>(imageHeight_) * 3,
                0);
}

PixelPainter::~PixelPainter() {
  chafa_canvas_unref(canvas_);
  chafa_term_info_unref(termInfo_);
}

void PixelPainter::Paint(const Display& display, bool full, std::string& out) {
  // Black in every colour depth: 24-bit 0, the 256 colours' cube corner 16,
  // the 16 colours' 0.
  if (full) colours_.AppendClear(out, colours_.Depth() == ColourDepth::k256 ? 16 : 0);
  std::array<std::uint32_t, kAttributeCount> rgb{};
  for (std::size_t a = 0; a < rgb.size(); ++a) rgb[a] = ToRgb888(display.CurrentPalette()[a]);
  const Pixels& pixels = display.PixelBuffer();
  for (int y = 0; y < pictureHeight_; ++y) {
    const long sy = static_cast<long>(y) * kScreenHeight / pictureHeight_;
    const std::uint8_t* line = pixels.data() + sy * kScreenWidth;
    std::uint8_t* target =
        image_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth_) * 3;
    for (int x = 0; x < layout_.pictureWidth; ++x) {
      const long sx = static_cast<long>(x) * kScreenWidth / layout_.pictureWidth;
      const std::uint32_t colour = rgb[line[sx]];
      target[x * 3] = static_cast<std::uint8_t>(colour >> 16);
      target[x * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
      target[x * 3 + 2] = static_cast<std::uint8_t>(colour);
    }
  }
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, image_.data(), imageWidth_, imageHeight_,
                               imageWidth_ * 3);
  AppendCursorTo(out, layout_.top, layout_.left);
  // Each new kitty image replaces the ones before instead of piling up.
  if (graphics_ == TerminalGraphics::kKitty) out += kDeleteKittyImages;
  GString* printed = chafa_canvas_print(canvas_, termInfo_);
  out.append(printed->str, printed->len);
  g_string_free(printed, TRUE);
}

}  // namespace corvantis
