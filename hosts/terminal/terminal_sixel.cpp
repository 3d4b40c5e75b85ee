#include "hosts/terminal/terminal_sixel.h"

#include <cctype>
#include <optional>

#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr int kSixelBand = 6;

int WholeBands(int height) { return (height + kSixelBand - 1) / kSixelBand * kSixelBand; }

// The height in the raster attributes of the first sixel image in a
// string: its digits at [from, to), and where the image's ST starts.
struct RasterHeight {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t imageEnd = 0;
  long value = 0;
};

std::optional<RasterHeight> FindRasterHeight(const std::string& sixels) {
  const std::size_t start = sixels.find("\x1bP");
  if (start == std::string::npos) return std::nullopt;
  const std::size_t end = sixels.find("\x1b\\", start);
  const std::size_t raster = sixels.find('"', start);
  if (end == std::string::npos || raster == std::string::npos || raster > end) return std::nullopt;
  const auto isDigit = [&](std::size_t at) {
    return at < end && std::isdigit(static_cast<unsigned char>(sixels[at])) != 0;
  };
  // The raster attributes: aspect numerator and denominator, width, height.
  std::size_t at = raster + 1;
  for (int field = 0; field < 3; ++field) {
    while (isDigit(at)) ++at;
    if (at >= end || sixels[at] != ';') return std::nullopt;
    ++at;
  }
  RasterHeight height{at, at, end, 0};
  while (isDigit(height.to)) height.value = height.value * 10 + (sixels[height.to++] - '0');
  if (height.to == height.from) return std::nullopt;
  return height;
}

// Keeps the top `rows` pixel rows of the last band of sixels, which lie
// between `from` and `end`. Bands are parted by '-' (libchafa ends the
// last with one too); a sixel is '?' plus six bits, the top row the
// lowest.
void CutLastBand(std::string& sixels, std::size_t from, std::size_t end, int rows) {
  std::size_t bandEnd = end;
  while (bandEnd > from && sixels[bandEnd - 1] == '-') --bandEnd;
  std::size_t band = sixels.rfind('-', bandEnd - 1);
  if (band == std::string::npos || band < from) band = from;
  const int kept = (1 << rows) - 1;
  for (std::size_t i = band; i < bandEnd; ++i) {
    const char c = sixels[i];
    if (c >= '?' && c <= '~') sixels[i] = static_cast<char>('?' + ((c - '?') & kept));
  }
}

}  // namespace

SixelPainter::SixelPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth)
    : layout_(layout),
      bandHeight_(WholeBands(layout.rows * layout.cellHeight)),
      // Given whole bands libchafa copies the pixels unscaled; the band
      // below the image's last row is cut afterwards.
      image_(layout, bandHeight_),
      colours_(info, depth),
      stored_(kRingLength),
      sixels_(kRingLength) {
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, layout_.columns, 1);
  chafa_canvas_config_set_cell_geometry(config, layout_.cellWidth, bandHeight_);
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  canvas_ = chafa_canvas_new(config);
  chafa_canvas_config_unref(config);
  // The image sequences are the same on every terminal that has them, and
  // the terminal's name need not say that it has them.
  termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
}

SixelPainter::~SixelPainter() {
  chafa_canvas_unref(canvas_);
  chafa_term_info_unref(termInfo_);
}

// Each palette the standing picture is shown in has its image made once.
void SixelPainter::Paint(const Display& display, const FrameChange& change, std::string& out) {
  if (change.full) ClearUnderImage(colours_, out);
  if (change.full || change.lastPixels != nullptr) stored_.Forget(-1);
  const Palette& palette = display.CurrentPalette();
  int image = stored_.Find(palette);
  if (image < 0) {
    image = stored_.Take(palette, -1);
    std::string& sixels = sixels_[static_cast<std::size_t>(image)];
    sixels.clear();
    AppendCursorTo(sixels, layout_.top, layout_.left);
    image_.RenderWhole(display);
    Encode(sixels);
    ++imagesMade_;
  }
  out += sixels_[static_cast<std::size_t>(image)];
}

void SixelPainter::Encode(std::string& out) {
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, image_.Rgb().data(), image_.Width(),
                               bandHeight_, image_.Width() * 3);
  GString* printed = chafa_canvas_print(canvas_, termInfo_);
  std::string sixels(printed->str, printed->len);
  g_string_free(printed, TRUE);
  CutSixelsToHeight(sixels, image_.Height());
  out += sixels;
}

void CutSixelsToHeight(std::string& sixels, int height) {
  const std::optional<RasterHeight> raster = FindRasterHeight(sixels);
  if (!raster || raster->value != (height + kSixelBand - 1L) / kSixelBand * kSixelBand) return;
  std::string digits;
  AppendNumber(digits, height);
  sixels.replace(raster->from, raster->to - raster->from, digits);
  const std::size_t imageEnd = raster->imageEnd + digits.size() - (raster->to - raster->from);
  const int rowsInLastBand = height % kSixelBand;
  if (rowsInLastBand != 0) {
    CutLastBand(sixels, raster->from + digits.size(), imageEnd, rowsInLastBand);
  }
}

}  // namespace corvantis
