// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_sixel.h"

#include <algorithm>
#include <array>

#include "scene/picture_roles.h"

namespace corvantis {

namespace {

constexpr int kSixelBand = 6;
constexpr int kRegisters = 256;
// Repeats of one sixel are sent at most this many to a count, as libchafa
// sends them: some decoders keep a count in a byte.
constexpr int kLongestRepeat = 255;

// A sixel: its six bits, the top pixel the lowest.
char Sixel(unsigned bits) { return static_cast<char>('?' + bits); }

void AppendRun(std::string& out, char sixel, int count) {
  while (count > 0) {
    const int run = std::min(count, kLongestRepeat);
    if (run > 3) {
      out.push_back('!');
      AppendNumber(out, run);
      out.push_back(sixel);
    } else {
      out.append(static_cast<std::size_t>(run), sixel);
    }
    count -= run;
  }
}

// A colour component in percent, the nearest to its 8 bits.
int Percent(std::uint32_t component) { return static_cast<int>((component * 100 + 127) / 255); }

// The registers' colours, found once each: the last colour met is tried
// first, since neighbouring pixels mostly share one.
class RegisterTable {
 public:
  std::uint8_t Find(std::uint32_t colour) {
    if (!colours_.empty() && colours_[last_] == colour) return static_cast<std::uint8_t>(last_);
    const auto known = std::find(colours_.begin(), colours_.end(), colour);
    if (known != colours_.end()) {
      last_ = static_cast<std::size_t>(known - colours_.begin());
    } else if (colours_.size() < kRegisters) {
      colours_.push_back(colour);
      last_ = colours_.size() - 1;
    } else {
      last_ = Nearest(colour);
    }
    return static_cast<std::uint8_t>(last_);
  }
  const std::vector<std::uint32_t>& Colours() const { return colours_; }

 private:
  std::size_t Nearest(std::uint32_t colour) const {
    std::size_t best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < colours_.size(); ++i) {
      long distance = 0;
      for (int shift = 0; shift <= 16; shift += 8) {
        const long d = static_cast<long>(colour >> shift & 0xFFU) -
                       static_cast<long>(colours_[i] >> shift & 0xFFU);
        distance += d * d;
      }
      if (bestDistance < 0 || distance < bestDistance) {
        best = i;
        bestDistance = distance;
      }
    }
    return best;
  }

  std::vector<std::uint32_t> colours_;
  std::size_t last_ = 0;
};

// One band of six pixel rows (fewer in the last): the register covering
// most of it fills it whole, and each other register present is drawn over
// that where its pixels are, returning to the band's start ('$') first.
void AppendBand(std::string& out, const std::uint8_t* registers, int width, int rows,
                std::size_t registerCount) {
  std::array<int, kRegisters> count{};
  for (int i = 0; i < width * rows; ++i) ++count[registers[i]];
  std::size_t fill = 0;
  for (std::size_t r = 1; r < registerCount; ++r) {
    if (count[r] > count[fill]) fill = r;
  }
  const unsigned allRows = (1U << static_cast<unsigned>(rows)) - 1;
  out.push_back('#');
  AppendNumber(out, static_cast<int>(fill));
  AppendRun(out, Sixel(allRows), width);
  for (std::size_t r = 0; r < registerCount; ++r) {
    if (r == fill || count[r] == 0) continue;
    out += "$#";
    AppendNumber(out, static_cast<int>(r));
    char run = Sixel(0);
    int length = 0;
    for (int x = 0; x < width; ++x) {
      unsigned bits = 0;
      for (int y = 0; y < rows; ++y) {
        if (registers[y * width + x] == r) bits |= 1U << static_cast<unsigned>(y);
      }
      const char sixel = Sixel(bits);
      if (sixel != run) {
        AppendRun(out, run, length);
        run = sixel;
        length = 0;
      }
      ++length;
    }
    // A run of nothing at the end of the row need not be sent.
    if (run != Sixel(0)) AppendRun(out, run, length);
  }
}

}  // namespace

void AppendSixelImage(std::string& out, const std::uint8_t* rgb, int width, int height,
                      std::size_t stride, std::vector<std::uint8_t>& registers) {
  if (width <= 0 || height <= 0) return;
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  registers.resize(pixels);
  RegisterTable table;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* line = rgb + static_cast<std::size_t>(y) * stride;
    std::uint8_t* to =
        registers.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    for (int x = 0; x < width; ++x, line += 3) {
      to[x] = table.Find(static_cast<std::uint32_t>(line[0]) << 16 |
                         static_cast<std::uint32_t>(line[1]) << 8 | line[2]);
    }
  }
  // P2 = 1: pixels a sixel leaves alone keep what they show; every pixel
  // is drawn here, so the terminal has nothing to fill first. The raster
  // attributes: square pixels, the image's size.
  out += "\x1bP0;1;0q\"1;1;";
  AppendNumber(out, width);
  out.push_back(';');
  AppendNumber(out, height);
  const std::vector<std::uint32_t>& colours = table.Colours();
  for (std::size_t r = 0; r < colours.size(); ++r) {
    out.push_back('#');
    AppendNumber(out, static_cast<int>(r));
    out += ";2";
    for (int shift = 16; shift >= 0; shift -= 8) {
      out.push_back(';');
      AppendNumber(out, Percent(colours[r] >> shift & 0xFFU));
    }
  }
  for (int top = 0; top < height; top += kSixelBand) {
    if (top > 0) out.push_back('-');
    AppendBand(out,
               registers.data() + static_cast<std::size_t>(top) * static_cast<std::size_t>(width),
               width, std::min(kSixelBand, height - top), colours.size());
  }
  out += "\x1b\\";
}

SixelPainter::SixelPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth)
    : layout_(layout),
      image_(layout, layout.rows * layout.cellHeight),
      colours_(info, depth),
      black_(BlackUnderImage(depth)),
      stored_(kRingLength),
      sixels_(kRingLength) {}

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
    AppendSixelImage(sixels, image_.Rgb().data(), image_.Width(), image_.Height(),
                     static_cast<std::size_t>(image_.Width()) * 3, registers_);
    AppendClearedMargins(sixels);
    ++imagesMade_;
  }
  out += sixels_[static_cast<std::size_t>(image)];
}

// A terminal may take an image to cover more cells than its pixels do and
// clear them to its own background (konsole 22.12 clears a column more to
// the right, and rows to the end of the image's last band of six): those
// cells are black again after every image.
void SixelPainter::AppendClearedMargins(std::string& out) {
  const TerminalCell black{kSpace, black_, black_};
  const int right = layout_.left + layout_.columns;
  const bool hasRight = right < layout_.screenColumns;
  const int bandRows = SixelBandRows(layout_.rows * layout_.cellHeight, layout_.cellHeight);
  if (hasRight) {
    for (int row = layout_.top; row < layout_.top + bandRows; ++row) {
      AppendCursorTo(out, row, right);
      colours_.SetColoursFor(out, black);
      out.push_back(' ');
    }
  }
  for (int row = layout_.top + layout_.rows; row < layout_.top + bandRows; ++row) {
    AppendCursorTo(out, row, layout_.left);
    colours_.SetColoursFor(out, black);
    out.append(static_cast<std::size_t>(layout_.columns), ' ');
  }
}

}  // namespace corvantis
