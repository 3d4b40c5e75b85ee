#include "hosts/terminal/terminal_pixels.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "hosts/terminal/terminal_escapes.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr int kSixelBand = 6;

// The first of `picture` pixels along an axis whose sample of the `screen`
// pixels is `source` or later.
int FirstSampling(int source, int picture, int screen) {
  return static_cast<int>((static_cast<long>(source) * picture + screen - 1) / screen);
}

}  // namespace

int StoredImages::Find(const Palette& palette) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    if (images_[i].shows && images_[i].palette == palette) {
      images_[i].used = ++clock_;
      return static_cast<int>(i);
    }
  }
  return -1;
}

int StoredImages::Take(const Palette& palette, int keep) {
  int chosen = -1;
  for (int i = 0; i < Count() && chosen < 0; ++i) {
    if (i != keep && !images_[static_cast<std::size_t>(i)].shows) chosen = i;
  }
  if (chosen < 0 && Count() < capacity_) {
    images_.emplace_back();
    chosen = Count() - 1;
  }
  if (chosen < 0) {
    for (int i = 0; i < Count(); ++i) {
      if (i != keep && (chosen < 0 || images_[static_cast<std::size_t>(i)].used <
                                          images_[static_cast<std::size_t>(chosen)].used)) {
        chosen = i;
      }
    }
  }
  // Room for one image only: it is made again in place.
  if (chosen < 0) chosen = std::max(keep, 0);
  if (chosen >= Count()) images_.resize(static_cast<std::size_t>(chosen) + 1);
  Hold(chosen, palette);
  return chosen;
}

void StoredImages::Forget(int keep) {
  for (std::size_t i = 0; i < images_.size(); ++i) {
    if (static_cast<int>(i) != keep) images_[i].shows = false;
  }
}

void StoredImages::Hold(int image, const Palette& palette) {
  Image& held = images_[static_cast<std::size_t>(image)];
  held.palette = palette;
  held.shows = true;
  held.used = ++clock_;
}

PixelPainter::PixelPainter(TerminalGraphics graphics, const PictureLayout& layout,
                           ChafaTermInfo* info, ColourDepth depth)
    : graphics_(graphics), layout_(layout), colours_(info, depth), stored_(kRingLength) {
  // The image covers its cells to their edges, so that no part of them
  // shows the terminal's own background; the picture is at its top left.
  imageWidth_ = layout_.columns * layout_.cellWidth;
  imageHeight_ = layout_.rows * layout_.cellHeight;
  pictureWidth_ = std::min(layout_.pictureWidth, imageWidth_);
  pictureHeight_ = std::min(layout_.pictureHeight, imageHeight_);
  int rows = imageHeight_;
  if (graphics_ == TerminalGraphics::kSixel) {
    // libchafa makes sixel images of whole bands of six rows and scales the
    // pixels it gets to them: given whole bands it copies them unscaled, and
    // the band below the image's last row is cut afterwards.
    bandHeight_ = (imageHeight_ + kSixelBand - 1) / kSixelBand * kSixelBand;
    rows = bandHeight_;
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
    sixels_.resize(kRingLength);
  }
  image_.assign(static_cast<std::size_t>(imageWidth_) * static_cast<std::size_t>(rows) * 3, 0);
}

PixelPainter::~PixelPainter() {
  if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
  if (termInfo_ != nullptr) chafa_term_info_unref(termInfo_);
}

void PixelPainter::Render(const Display& display, const Area& area, std::uint8_t* target,
                          std::size_t stride) const {
  std::array<std::uint32_t, kAttributeCount> rgb{};
  for (std::size_t a = 0; a < rgb.size(); ++a) rgb[a] = ToRgb888(display.CurrentPalette()[a]);
  const Pixels& pixels = display.PixelBuffer();
  for (int y = area.top; y < area.bottom; ++y) {
    const long sy = static_cast<long>(y) * kScreenHeight / pictureHeight_;
    const std::uint8_t* line = pixels.data() + sy * kScreenWidth;
    std::uint8_t* at = target + static_cast<std::size_t>(y - area.top) * stride;
    for (int x = area.left; x < area.right; ++x, at += 3) {
      const long sx = static_cast<long>(x) * kScreenWidth / pictureWidth_;
      const std::uint32_t colour = rgb[line[sx]];
      at[0] = static_cast<std::uint8_t>(colour >> 16);
      at[1] = static_cast<std::uint8_t>(colour >> 8);
      at[2] = static_cast<std::uint8_t>(colour);
    }
  }
}

void PixelPainter::RenderWhole(const Display& display) {
  Render(display, Area{0, 0, pictureWidth_, pictureHeight_}, image_.data(),
         static_cast<std::size_t>(imageWidth_) * 3);
}

PixelPainter::Area PixelPainter::ChangedArea(const Display& display,
                                             const Pixels& lastPixels) const {
  int left = kScreenWidth;
  int right = 0;
  int top = kScreenHeight;
  int bottom = 0;
  const Pixels& pixels = display.PixelBuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::uint8_t* now = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    const std::uint8_t* before = lastPixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    if (std::memcmp(now, before, kScreenWidth) == 0) continue;
    int first = 0;
    while (now[first] == before[first]) ++first;
    int last = kScreenWidth - 1;
    while (now[last] == before[last]) --last;
    left = std::min(left, first);
    right = std::max(right, last + 1);
    top = std::min(top, y);
    bottom = y + 1;
  }
  return Area{FirstSampling(left, pictureWidth_, kScreenWidth),
              FirstSampling(top, pictureHeight_, kScreenHeight),
              FirstSampling(right, pictureWidth_, kScreenWidth),
              FirstSampling(bottom, pictureHeight_, kScreenHeight)};
}

void PixelPainter::Paint(const Display& display, const Pixels* lastPixels, bool full,
                         std::string& out) {
  // Black in every colour depth: 24-bit 0, the 256 colours' cube corner 16,
  // the 16 colours' 0.
  if (full) colours_.AppendClear(out, colours_.Depth() == ColourDepth::k256 ? 16 : 0);
  if (graphics_ == TerminalGraphics::kSixel)
    PaintSixel(display, lastPixels, full, out);
  else
    PaintKitty(display, lastPixels, full, out);
}

// A sixel image cannot be recoloured in place: every pass sends a whole
// image, made once for each palette the standing picture is shown in.
void PixelPainter::PaintSixel(const Display& display, const Pixels* lastPixels, bool full,
                              std::string& out) {
  if (full || lastPixels != nullptr) stored_.Forget(-1);
  const Palette& palette = display.CurrentPalette();
  int image = stored_.Find(palette);
  if (image < 0) {
    image = stored_.Take(palette, -1);
    std::string& sixels = sixels_[static_cast<std::size_t>(image)];
    sixels.clear();
    AppendCursorTo(sixels, layout_.top, layout_.left);
    RenderWhole(display);
    EncodeSixel(sixels);
    ++imagesMade_;
  }
  out += sixels_[static_cast<std::size_t>(image)];
}

void PixelPainter::EncodeSixel(std::string& out) {
  chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, image_.data(), imageWidth_, bandHeight_,
                               imageWidth_ * 3);
  GString* printed = chafa_canvas_print(canvas_, termInfo_);
  std::string sixels(printed->str, printed->len);
  g_string_free(printed, TRUE);
  CutSixelsToHeight(sixels, imageHeight_);
  out += sixels;
}

// One kitty image, whose animation frames are the picture in the palettes
// it is shown in: the first is sent whole, the pixels that change after it
// only where they changed, into the frame shown; once the picture stands,
// each palette's frame is sent once and then only made the current frame.
// Nothing is deleted before what replaces it is there: the screen never
// shows the picture half made or not at all.
void PixelPainter::PaintKitty(const Display& display, const Pixels* lastPixels, bool full,
                              std::string& out) {
  const Palette& palette = display.CurrentPalette();
  if (full) {
    AppendCursorTo(out, layout_.top, layout_.left);
    // Images of an earlier fit go with the screen they were drawn on.
    out += kDeleteKittyImages;
    stored_.Clear();
    shownImage_ = stored_.Take(palette, -1);
    RenderWhole(display);
    const std::string keys = KittyKeys('T', {{'s', imageWidth_},
                                             {'v', imageHeight_},
                                             {'c', layout_.columns},
                                             {'r', layout_.rows},
                                             {'C', 1}});
    kitty_.Append(out, keys, "", image_.data(), image_.size());
    ++imagesMade_;
    return;
  }
  if (lastPixels != nullptr) {
    // The other frames show pixels that are gone.
    stored_.Forget(shownImage_);
    if (stored_.Find(palette) != shownImage_) {
      RenderWhole(display);
      SendKittyFrame(shownImage_, false, out);
      stored_.Hold(shownImage_, palette);
      return;
    }
    const Area area = ChangedArea(display, *lastPixels);
    if (area.Empty()) return;
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    part_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    Render(display, area, part_.data(), static_cast<std::size_t>(width) * 3);
    const std::string keys = KittyKeys('f', {{'r', shownImage_ + 1},
                                             {'x', area.left},
                                             {'y', area.top},
                                             {'s', width},
                                             {'v', height},
                                             {'X', 1}});
    kitty_.Append(out, keys, KittyKeys('f', {{'r', shownImage_ + 1}}) + ",", part_.data(),
                  part_.size());
    return;
  }
  int image = stored_.Find(palette);
  if (image < 0) {
    const int count = stored_.Count();
    image = stored_.Take(palette, shownImage_);
    RenderWhole(display);
    SendKittyFrame(image, image == count, out);
  }
  if (image != shownImage_) AppendKittyShowFrame(out, image + 1);
  shownImage_ = image;
}

void PixelPainter::SendKittyFrame(int image, bool isNew, std::string& out) {
  // A new frame comes after the others; any other is written over.
  const std::string keys =
      isNew ? KittyKeys('f', {{'s', imageWidth_}, {'v', imageHeight_}, {'X', 1}})
            : KittyKeys('f', {{'r', image + 1}, {'s', imageWidth_}, {'v', imageHeight_}, {'X', 1}});
  const std::string chunkKeys =
      (isNew ? KittyKeys('f', {}) : KittyKeys('f', {{'r', image + 1}})) + ",";
  kitty_.Append(out, keys, chunkKeys, image_.data(), image_.size());
  ++imagesMade_;
}

void CutSixelsToHeight(std::string& sixels, int height) {
  const std::size_t start = sixels.find("\x1bP");
  if (start == std::string::npos) return;
  std::size_t end = sixels.find("\x1b\\", start);
  const std::size_t raster = sixels.find('"', start);
  if (end == std::string::npos || raster == std::string::npos || raster > end) return;
  const auto isDigit = [&](std::size_t at) {
    return at < end && std::isdigit(static_cast<unsigned char>(sixels[at])) != 0;
  };
  // The raster attributes: aspect numerator and denominator, width, height.
  std::size_t at = raster + 1;
  for (int field = 0; field < 3; ++field) {
    while (isDigit(at)) ++at;
    if (at >= end || sixels[at] != ';') return;
    ++at;
  }
  std::size_t heightEnd = at;
  long bands = 0;
  while (isDigit(heightEnd)) bands = bands * 10 + (sixels[heightEnd++] - '0');
  if (heightEnd == at || bands != (height + kSixelBand - 1L) / kSixelBand * kSixelBand) return;
  std::string digits;
  AppendNumber(digits, height);
  sixels.replace(at, heightEnd - at, digits);
  end = end + digits.size() - (heightEnd - at);
  heightEnd = at + digits.size();
  const int rowsInLastBand = height % kSixelBand;
  if (rowsInLastBand == 0) return;
  // Bands are parted by '-' (libchafa ends the last with one too); a sixel
  // is '?' plus six bits, the top row the lowest.
  std::size_t bandEnd = end;
  while (bandEnd > heightEnd && sixels[bandEnd - 1] == '-') --bandEnd;
  std::size_t band = sixels.rfind('-', bandEnd - 1);
  if (band == std::string::npos || band < heightEnd) band = heightEnd;
  const int kept = (1 << rowsInLastBand) - 1;
  for (std::size_t i = band; i < bandEnd; ++i) {
    const char c = sixels[i];
    if (c >= '?' && c <= '~') sixels[i] = static_cast<char>('?' + ((c - '?') & kept));
  }
}

}  // namespace corvantis
