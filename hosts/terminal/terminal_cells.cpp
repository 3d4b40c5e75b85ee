#include "hosts/terminal/terminal_cells.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"
#include "platform/utf8.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

// Block elements, box-drawing lines and diagonals, dots and braille: between
// them a one-pixel streak or star keeps its shape and its own colour in a
// cell. One column wide each, in the fonts terminals use.
constexpr const char* kSymbolSelectors = "block+border+diagonal+dot+braille+space-wide-bad";
// With the colours taken as medians the symbol search hardly matters for
// this picture's thin lines; more work buys nothing visible.
constexpr float kWorkFactor = 0.2F;
// How many source pixels around its own a working pixel looks at.
constexpr long kGrowth = 1;
// libchafa matches every cell against its symbols at 8x8 pixels.
constexpr int kWorkSize = CHAFA_SYMBOL_WIDTH_PIXELS;
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kWorkSize);
// Cells that need libchafa go through it in strips of at most this width.
constexpr int kStripColumns = 128;
// Looks a cell has had that are kept, so that the palette ring needs
// libchafa only in its first turn.
constexpr std::size_t kLooksPerCell = 16;

// Cells that go through libchafa together: `count` working blocks laid out
// row by row in a strip of at most kStripColumns, each block kWorkSize
// pixels square, RGB.
struct Strip {
  explicit Strip(std::size_t count)
      : columns(static_cast<int>(std::min(count, static_cast<std::size_t>(kStripColumns)))),
        rows(static_cast<int>((count + static_cast<std::size_t>(columns) - 1) /
                              static_cast<std::size_t>(columns))),
        stride(static_cast<std::size_t>(columns * kWorkSize) * 3) {}

  std::size_t Bytes() const { return stride * static_cast<std::size_t>(rows * kWorkSize); }
  int Column(std::size_t n) const {
    return static_cast<int>(n % static_cast<std::size_t>(columns));
  }
  int Row(std::size_t n) const { return static_cast<int>(n / static_cast<std::size_t>(columns)); }
  // The first byte of block `n` in `pixels`.
  std::uint8_t* Block(std::vector<std::uint8_t>& pixels, std::size_t n) const {
    return pixels.data() + static_cast<std::size_t>(Row(n)) * kWorkSize * stride +
           static_cast<std::size_t>(Column(n)) * kWorkSize * 3;
  }
  // A canvas of one cell per block, drawn from `pixels`; the caller unrefs it.
  ChafaCanvas* Draw(ChafaCanvasConfig* config, const std::vector<std::uint8_t>& pixels) const {
    chafa_canvas_config_set_geometry(config, columns, rows);
    ChafaCanvas* canvas = chafa_canvas_new(config);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, pixels.data(), columns * kWorkSize,
                                 rows * kWorkSize, static_cast<gint>(stride));
    return canvas;
  }

  int columns;
  int rows;
  std::size_t stride;
};

// How bright a colour looks: the colour that wins a working pixel when
// several source pixels fall into it.
int Brightness(PaletteValue value) { return 2 * RedOf(value) + 5 * GreenOf(value) + BlueOf(value); }

// In palette mode a working pixel takes the attribute that matters most
// to the show among those it covers: the cycled streaks, the frame and the
// banner, then the dots, the attributes without a role, black last. The
// colours of the moment play no part, since the cells are drawn once for
// every colour to come.
constexpr std::array<int, kAttributeCount> kEntryRank = [] {
  std::array<int, kAttributeCount> rank{};
  for (std::size_t a = 0; a < rank.size(); ++a)
    rank[a] = IsRingAttribute(static_cast<int>(a)) ? 4 : 1;
  rank[kFrameAttribute] = 3;
  rank[kBannerAttribute] = 3;
  rank[kDotAttribute] = 2;
  rank[kBackgroundAttribute] = 0;
  return rank;
}();

ChafaCanvasMode CanvasModeFor(ColourDepth depth, bool paletteEntries) {
  // Each cell's two colours are fixed palette entries: libchafa only picks
  // the symbol that separates them best, drawn white on black.
  if (paletteEntries) return CHAFA_CANVAS_MODE_FGBG;
  switch (depth) {
    case ColourDepth::kDirect:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case ColourDepth::k256:
      // Not the first 16, which the user's colour scheme may have changed.
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case ColourDepth::k16:
      break;
  }
  return CHAFA_CANVAS_MODE_INDEXED_16;
}

// The symbol map and canvas settings the cells are made with.
ChafaCanvasConfig* NewCellConfig(ChafaCanvasMode mode) {
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_apply_selectors(symbols, kSymbolSelectors, nullptr);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(config, mode);
  chafa_canvas_config_set_fg_color(config, 0xFFFFFF);
  chafa_canvas_config_set_bg_color(config, 0x000000);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_canvas_config_set_work_factor(config, kWorkFactor);
  chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
  chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
  chafa_canvas_config_set_color_space(config, CHAFA_COLOR_SPACE_RGB);
  // Medians keep the palette's own colours: a streak is white, not a grey
  // mix of white and black.
  chafa_canvas_config_set_color_extractor(config, CHAFA_COLOR_EXTRACTOR_MEDIAN);
  chafa_symbol_map_unref(symbols);
  return config;
}

}  // namespace

CellPainter::CellPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth,
                         int firstEntry)
    : layout_(layout),
      firstEntry_(firstEntry),
      colours_(info, firstEntry >= 0 ? ColourDepth::k256 : depth) {
  if (layout_.columns > 0 && layout_.rows > 0) SetUpCells();
}

CellPainter::~CellPainter() {
  if (cellConfig_ != nullptr) chafa_canvas_config_unref(cellConfig_);
}

TerminalCell CellPainter::Shown(int column, int row) const {
  if (column < 0 || row < 0 || column >= layout_.columns || row >= layout_.rows) return Cell{};
  return shown_[CellIndex(column, row)];
}

std::size_t CellPainter::CellCount() const {
  return static_cast<std::size_t>(layout_.columns) * static_cast<std::size_t>(layout_.rows);
}

void CellPainter::SetUpCells() {
  cellConfig_ = NewCellConfig(CanvasModeFor(colours_.Depth(), firstEntry_ >= 0));
  MapAxis(layout_.columns * kWorkSize, kScreenWidth, layout_.columns, spansX_, firstColumn_,
          lastColumn_);
  MapAxis(layout_.rows * kWorkSize, kScreenHeight, layout_.rows, spansY_, firstRow_, lastRow_);
  attributesInCell_.assign(CellCount(), 0);
  looks_.assign(CellCount(), {});
  nextLook_.assign(CellCount(), 0);
  shown_.assign(CellCount(), Cell{});
  wanted_.assign(CellCount(), Cell{});
  dirty_.assign(CellCount(), 0);
}

// Working pixel i of `work` covers the source pixels it touches, at least
// one; its grown span one more on either side. Cell c of `cells` covers
// the working pixels [c * 8, c * 8 + 8).
void CellPainter::MapAxis(int work, int source, int cells, std::vector<Span>& spans,
                          std::vector<int>& firstCell, std::vector<int>& lastCell) {
  spans.resize(static_cast<std::size_t>(work));
  for (int i = 0; i < work; ++i) {
    const long begin = static_cast<long>(i) * source / work;
    const long end = std::clamp((static_cast<long>(i + 1) * source + work - 1) / work, begin + 1,
                                static_cast<long>(source));
    Span& span = spans[static_cast<std::size_t>(i)];
    span.from = static_cast<int>(begin);
    span.to = static_cast<int>(end);
    span.grownFrom = static_cast<int>(std::max(0L, begin - kGrowth));
    span.grownTo = static_cast<int>(std::min(static_cast<long>(source), end + kGrowth));
  }
  firstCell.assign(static_cast<std::size_t>(source), cells);
  lastCell.assign(static_cast<std::size_t>(source), -1);
  for (int i = 0; i < work; ++i) {
    const int cell = i / kWorkSize;
    const Span& span = spans[static_cast<std::size_t>(i)];
    for (int x = span.grownFrom; x < span.grownTo; ++x) {
      auto& first = firstCell[static_cast<std::size_t>(x)];
      auto& last = lastCell[static_cast<std::size_t>(x)];
      first = std::min(first, cell);
      last = std::max(last, cell);
    }
  }
}

void CellPainter::Paint(const Display& display, const Pixels* lastPixels,
                        const Palette& lastPalette, bool full, std::string& out) {
  if (full) {
    // The screen is cleared to black, with black set as background.
    const std::uint32_t black = Black();
    std::fill(shown_.begin(), shown_.end(), Cell{kSpace, black, black});
    colours_.AppendClear(out, black);
    for (std::size_t i = 0; i < CellCount(); ++i) ForgetCell(display, i);
  } else {
    // In palette mode a cell changes only with its pixels.
    if (lastPixels == nullptr && firstEntry_ >= 0) return;
    if (lastPixels != nullptr) MarkChangedPixels(display, *lastPixels);
    // Palette entries change colour in the terminal itself.
    if (firstEntry_ < 0) MarkChangedColours(display.CurrentPalette(), lastPalette);
  }
  if (firstEntry_ >= 0)
    ResolveEntries(display);
  else
    Resolve(display);
  Emit(out);
}

std::uint32_t CellPainter::Black() {
  if (firstEntry_ >= 0) return static_cast<std::uint32_t>(firstEntry_ + kBackgroundAttribute);
  return ColourNumber(0);
}

std::uint32_t CellPainter::ColourNumber(std::uint32_t rgb) {
  if (colours_.Depth() == ColourDepth::kDirect) return rgb;
  const auto known = colourNumbers_.find(rgb);
  if (known != colourNumbers_.end()) return known->second;
  // libchafa's own choice, so that a plain cell and a cell of symbols in
  // the same colour get the same number.
  std::array<std::uint8_t, kWorkSize * kWorkSize * 3> block{};
  for (std::size_t i = 0; i < block.size(); i += 3) {
    block[i] = static_cast<std::uint8_t>(rgb >> 16);
    block[i + 1] = static_cast<std::uint8_t>(rgb >> 8);
    block[i + 2] = static_cast<std::uint8_t>(rgb);
  }
  chafa_canvas_config_set_geometry(cellConfig_, 1, 1);
  ChafaCanvas* canvas = chafa_canvas_new(cellConfig_);
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, block.data(), kWorkSize, kWorkSize,
                               kWorkSize * 3);
  gint foreground = 0;
  gint background = 0;
  chafa_canvas_get_raw_colors_at(canvas, 0, 0, &foreground, &background);
  chafa_canvas_unref(canvas);
  const auto number = static_cast<std::uint32_t>(std::max(0, background));
  colourNumbers_.emplace(rgb, number);
  return number;
}

std::size_t CellPainter::CellIndex(int column, int row) const {
  return static_cast<std::size_t>(row) * static_cast<std::size_t>(layout_.columns) +
         static_cast<std::size_t>(column);
}

// The cell's pixels changed: its attributes are read again and the looks
// it had no longer apply.
void CellPainter::ForgetCell(const Display& display, std::size_t index) {
  const int column = static_cast<int>(index % static_cast<std::size_t>(layout_.columns));
  const int row = static_cast<int>(index / static_cast<std::size_t>(layout_.columns));
  const int x0 = spansX_[static_cast<std::size_t>(column * kWorkSize)].grownFrom;
  const int x1 = spansX_[static_cast<std::size_t>(column * kWorkSize + kWorkSize - 1)].grownTo;
  const int y0 = spansY_[static_cast<std::size_t>(row * kWorkSize)].grownFrom;
  const int y1 = spansY_[static_cast<std::size_t>(row * kWorkSize + kWorkSize - 1)].grownTo;
  std::uint16_t attributes = 0;
  const Pixels& pixels = display.PixelBuffer();
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int x = x0; x < x1; ++x)
      attributes = static_cast<std::uint16_t>(attributes | 1U << line[x]);
  }
  attributesInCell_[index] = attributes;
  looks_[index].clear();
  nextLook_[index] = 0;
  dirty_[index] = kForgotten;
}

void CellPainter::MarkChangedPixels(const Display& display, const Pixels& lastPixels) {
  const Pixels& pixels = display.PixelBuffer();
  for (int y = 0; y < kScreenHeight; ++y) {
    const std::size_t start = static_cast<std::size_t>(y) * kScreenWidth;
    if (std::memcmp(pixels.data() + start, lastPixels.data() + start, kScreenWidth) == 0) continue;
    const int rowFirst = firstRow_[static_cast<std::size_t>(y)];
    const int rowLast = lastRow_[static_cast<std::size_t>(y)];
    int x = 0;
    while (x < kScreenWidth) {
      if (pixels[start + static_cast<std::size_t>(x)] ==
          lastPixels[start + static_cast<std::size_t>(x)]) {
        ++x;
        continue;
      }
      const int columnFirst = firstColumn_[static_cast<std::size_t>(x)];
      int columnLast = lastColumn_[static_cast<std::size_t>(x)];
      // Skip the rest of this run of cells: they are marked already.
      while (x < kScreenWidth && firstColumn_[static_cast<std::size_t>(x)] <= columnLast) {
        columnLast = std::max(columnLast, lastColumn_[static_cast<std::size_t>(x)]);
        ++x;
      }
      for (int row = rowFirst; row <= rowLast; ++row) {
        for (int column = columnFirst; column <= columnLast; ++column) {
          const std::size_t index = CellIndex(column, row);
          if (dirty_[index] != kForgotten) ForgetCell(display, index);
        }
      }
    }
  }
}

void CellPainter::MarkChangedColours(const Palette& palette, const Palette& lastPalette) {
  unsigned changed = 0;
  for (int a = 0; a < kAttributeCount; ++a) {
    if (palette[static_cast<std::size_t>(a)] != lastPalette[static_cast<std::size_t>(a)]) {
      changed |= 1U << a;
    }
  }
  if (changed == 0) return;
  for (std::size_t i = 0; i < CellCount(); ++i) {
    if ((attributesInCell_[i] & changed) != 0 && dirty_[i] == 0) dirty_[i] = kRecoloured;
  }
}

// The colours of the cell's own attributes, in attribute order.
std::array<PaletteValue, kAttributeCount> CellPainter::CellColours(std::size_t index,
                                                                   const Palette& palette) const {
  std::array<PaletteValue, kAttributeCount> colours{};
  std::size_t n = 0;
  for (int a = 0; a < kAttributeCount; ++a) {
    if ((attributesInCell_[index] >> a & 1U) != 0)
      colours[n++] = palette[static_cast<std::size_t>(a)];
  }
  return colours;
}

// The one colour all of the cell's attributes have, if they have one.
bool CellPainter::OneColour(std::size_t index, const Palette& palette, PaletteValue& colour) const {
  bool found = false;
  for (int a = 0; a < kAttributeCount; ++a) {
    if ((attributesInCell_[index] >> a & 1U) == 0) continue;
    const PaletteValue value = palette[static_cast<std::size_t>(a)];
    if (found && value != colour) return false;
    colour = value;
    found = true;
  }
  return found;
}

// Finds what every marked cell looks like now: a cell of one colour is a
// space in it; others look as they did before with these colours, or
// libchafa makes them.
void CellPainter::Resolve(const Display& display) {
  const Palette& palette = display.CurrentPalette();
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < CellCount(); ++i) {
    if (dirty_[i] == 0) continue;
    PaletteValue only = 0;
    if (OneColour(i, palette, only)) {
      const std::uint32_t colour = ColourNumber(ToRgb888(only));
      wanted_[i] = Cell{kSpace, colour, colour};
      continue;
    }
    const auto colours = CellColours(i, palette);
    const auto found = std::find_if(looks_[i].begin(), looks_[i].end(),
                                    [&](const Look& look) { return look.colours == colours; });
    if (found != looks_[i].end()) {
      wanted_[i] = found->cell;
    } else {
      missing.push_back(i);
    }
  }
  for (std::size_t start = 0; start < missing.size(); start += kStripColumns * kStripColumns) {
    const std::size_t count =
        std::min(missing.size() - start, static_cast<std::size_t>(kStripColumns * kStripColumns));
    RenderCells(display, missing.data() + start, count);
  }
}

// The brightest attribute among the source pixels [x0, x1) x [y0, y1).
int CellPainter::Brightest(const Pixels& pixels, const std::array<int, kAttributeCount>& brightness,
                           int x0, int x1, int y0, int y1) {
  int best = 0;
  int bestBrightness = -1;
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int x = x0; x < x1; ++x) {
      const int b = brightness[line[x]];
      if (b > bestBrightness) {
        best = line[x];
        bestBrightness = b;
      }
    }
  }
  return best;
}

// The 8x8 working pixels of a cell: each is the brightest of the source
// pixels it covers, so that a one-pixel line keeps its full colour. A cell
// that shows black and at most one colour has room to spare: there its
// black working pixels take that colour from their grown spans, so that
// lines and stars thicken into the dark. Growing never brings a second
// colour into a cell, which would push one out (a cell shows two).
void CellPainter::WorkingBlock(const Display& display,
                               const std::array<int, kAttributeCount>& brightness,
                               const std::array<std::uint32_t, kAttributeCount>& rgb,
                               std::size_t index, std::uint8_t* block, std::size_t stride) const {
  const int column = static_cast<int>(index % static_cast<std::size_t>(layout_.columns));
  const int row = static_cast<int>(index / static_cast<std::size_t>(layout_.columns));
  const Pixels& pixels = display.PixelBuffer();
  std::array<int, kWorkSize * kWorkSize> best{};
  constexpr std::uint32_t kNone = ~0U;
  std::uint32_t onlyColour = kNone;
  bool severalColours = false;
  for (int wy = 0; wy < kWorkSize; ++wy) {
    const Span& down = spansY_[static_cast<std::size_t>(row * kWorkSize + wy)];
    for (int wx = 0; wx < kWorkSize; ++wx) {
      const Span& across = spansX_[static_cast<std::size_t>(column * kWorkSize + wx)];
      const int attribute =
          Brightest(pixels, brightness, across.from, across.to, down.from, down.to);
      best[static_cast<std::size_t>(wy * kWorkSize + wx)] = attribute;
      const std::uint32_t colour = rgb[static_cast<std::size_t>(attribute)];
      if (colour == 0 || colour == onlyColour) continue;
      if (onlyColour == kNone)
        onlyColour = colour;
      else
        severalColours = true;
    }
  }
  for (int wy = 0; wy < kWorkSize; ++wy) {
    const Span& down = spansY_[static_cast<std::size_t>(row * kWorkSize + wy)];
    std::uint8_t* out = block + static_cast<std::size_t>(wy) * stride;
    for (int wx = 0; wx < kWorkSize; ++wx) {
      const Span& across = spansX_[static_cast<std::size_t>(column * kWorkSize + wx)];
      std::uint32_t colour =
          rgb[static_cast<std::size_t>(best[static_cast<std::size_t>(wy * kWorkSize + wx)])];
      if (colour == 0 && !severalColours) {
        const std::uint32_t grown = rgb[static_cast<std::size_t>(Brightest(
            pixels, brightness, across.grownFrom, across.grownTo, down.grownFrom, down.grownTo))];
        if (onlyColour == kNone || grown == onlyColour) colour = grown;
      }
      out[wx * 3] = static_cast<std::uint8_t>(colour >> 16);
      out[wx * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
      out[wx * 3 + 2] = static_cast<std::uint8_t>(colour);
    }
  }
}

// Lets libchafa make `count` cells, laid side by side in a strip; each
// cell comes out the same wherever it lies.
void CellPainter::RenderCells(const Display& display, const std::size_t* cells, std::size_t count) {
  const Palette& palette = display.CurrentPalette();
  std::array<int, kAttributeCount> brightness{};
  std::array<std::uint32_t, kAttributeCount> rgb{};
  for (std::size_t a = 0; a < brightness.size(); ++a) {
    brightness[a] = Brightness(palette[a]);
    rgb[a] = ToRgb888(palette[a]);
  }
  const Strip strip(count);
  strip_.assign(strip.Bytes(), 0);
  for (std::size_t n = 0; n < count; ++n) {
    WorkingBlock(display, brightness, rgb, cells[n], strip.Block(strip_, n), strip.stride);
  }
  ChafaCanvas* canvas = strip.Draw(cellConfig_, strip_);
  for (std::size_t n = 0; n < count; ++n) {
    const int x = strip.Column(n);
    const int y = strip.Row(n);
    Cell cell;
    cell.symbol = chafa_canvas_get_char_at(canvas, x, y);
    gint cellForeground = 0;
    gint cellBackground = 0;
    if (colours_.Depth() == ColourDepth::kDirect)
      chafa_canvas_get_colors_at(canvas, x, y, &cellForeground, &cellBackground);
    else
      chafa_canvas_get_raw_colors_at(canvas, x, y, &cellForeground, &cellBackground);
    cell.foreground = static_cast<std::uint32_t>(std::max(0, cellForeground)) & 0xFFFFFFU;
    cell.background = static_cast<std::uint32_t>(std::max(0, cellBackground)) & 0xFFFFFFU;
    Normalise(cell);
    const std::size_t index = cells[n];
    wanted_[index] = cell;
    Remember(index, CellColours(index, palette), cell);
  }
  chafa_canvas_unref(canvas);
}

// The two attributes a cell shows in palette mode, and which of its
// attributes go with the foreground (the symbol's pixels); the rest take the
// background's colour. Black must stay black in nine passes of ten, and a
// streak should light its cell in its own pass:
// - black and one colour: that colour on black;
// - black, streaks and the frame, banner or dots: those in their colour as
//   the symbol, over the largest streak, which takes the black with it: in
//   that streak's pass the cell lights around the shape, else it shows the
//   shape on black (a dot among two streaks or more gives way to them);
// - black and streaks alone: the second largest as the symbol over the
//   largest, which takes the black, alike;
// - black and no streak: the largest of the others on black;
// - no black: the second largest attribute over the largest.
CellPainter::EntryPair CellPainter::PickPair(const std::array<int, kAttributeCount>& count) {
  // The attributes present, largest first; among streaks and among others.
  std::vector<int> all;
  std::vector<int> streaks;
  std::vector<int> others;
  for (int a = 0; a < kAttributeCount; ++a) {
    if (a != kBackgroundAttribute && count[static_cast<std::size_t>(a)] > 0) all.push_back(a);
  }
  std::stable_sort(all.begin(), all.end(), [&](int a, int b) {
    return count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(b)];
  });
  for (const int a : all) (IsRingAttribute(a) ? streaks : others).push_back(a);
  // A backdrop dot is one pixel: where two streaks pass it, they go first.
  if (streaks.size() >= 2) std::erase(others, kDotAttribute);
  const auto bit = [](int a) { return static_cast<std::uint16_t>(1U << a); };
  EntryPair pair;
  if (all.empty()) return pair;  // all black
  if (count[kBackgroundAttribute] == 0) {
    pair.background = all[0];
    pair.foreground = all.size() > 1 ? all[1] : all[0];
    pair.foregroundAttributes = bit(pair.foreground);
  } else if (all.size() == 1) {
    pair.foreground = all[0];
    pair.foregroundAttributes = bit(all[0]);
  } else if (streaks.empty()) {
    pair.foreground = others[0];
    for (const int a : others) pair.foregroundAttributes |= bit(a);
  } else if (!others.empty()) {
    pair.foreground = others[0];
    pair.background = streaks[0];
    for (const int a : others) pair.foregroundAttributes |= bit(a);
  } else {
    pair.foreground = streaks[1];
    pair.background = streaks[0];
    pair.foregroundAttributes = bit(streaks[1]);
  }
  return pair;
}

// Cells whose two colours are palette entries, one per attribute: made once
// from the pixels, whatever the colours; a palette step changes no cell.
void CellPainter::ResolveEntries(const Display& display) {
  const Pixels& pixels = display.PixelBuffer();
  std::vector<std::size_t> cells;
  std::vector<EntryPair> pairs;
  std::vector<std::array<int, kWorkSize * kWorkSize>> blocks;
  for (std::size_t i = 0; i < CellCount(); ++i) {
    if (dirty_[i] == 0) continue;
    const int column = static_cast<int>(i % static_cast<std::size_t>(layout_.columns));
    const int row = static_cast<int>(i / static_cast<std::size_t>(layout_.columns));
    std::array<int, kWorkSize * kWorkSize> attributes{};
    for (int wy = 0; wy < kWorkSize; ++wy) {
      const Span& down = spansY_[static_cast<std::size_t>(row * kWorkSize + wy)];
      for (int wx = 0; wx < kWorkSize; ++wx) {
        const Span& across = spansX_[static_cast<std::size_t>(column * kWorkSize + wx)];
        attributes[static_cast<std::size_t>(wy * kWorkSize + wx)] =
            Brightest(pixels, kEntryRank, across.from, across.to, down.from, down.to);
      }
    }
    // The pair goes by the source pixels: a streak that wins no working
    // pixel of its own still lights the cell in its pass.
    std::array<int, kAttributeCount> count{};
    const int x0 = spansX_[static_cast<std::size_t>(column * kWorkSize)].from;
    const int x1 = spansX_[static_cast<std::size_t>(column * kWorkSize + kWorkSize - 1)].to;
    const int y0 = spansY_[static_cast<std::size_t>(row * kWorkSize)].from;
    const int y1 = spansY_[static_cast<std::size_t>(row * kWorkSize + kWorkSize - 1)].to;
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
      for (int x = x0; x < x1; ++x) ++count[line[x]];
    }
    for (const int a : attributes) count[static_cast<std::size_t>(a)] += 1000;
    const EntryPair pair = PickPair(count);
    if (pair.foreground == pair.background) {
      const auto entry = static_cast<std::uint32_t>(firstEntry_ + pair.background);
      wanted_[i] = Cell{kSpace, entry, entry};
      continue;
    }
    // Where the cell holds black and one colour only, the colour may grow
    // into the black around it, as in the cells of colours.
    bool onlyOne = true;
    for (const int a : attributes) {
      if (a != kBackgroundAttribute && a != pair.foreground) onlyOne = false;
    }
    std::array<int, kWorkSize * kWorkSize> lit{};
    for (int wy = 0; wy < kWorkSize; ++wy) {
      const Span& down = spansY_[static_cast<std::size_t>(row * kWorkSize + wy)];
      for (int wx = 0; wx < kWorkSize; ++wx) {
        const auto at = static_cast<std::size_t>(wy * kWorkSize + wx);
        const int a = attributes[at];
        bool foreground = (pair.foregroundAttributes >> a & 1U) != 0;
        if (!foreground && a == kBackgroundAttribute && onlyOne &&
            pair.background == kBackgroundAttribute) {
          const Span& across = spansX_[static_cast<std::size_t>(column * kWorkSize + wx)];
          foreground = Brightest(pixels, kEntryRank, across.grownFrom, across.grownTo,
                                 down.grownFrom, down.grownTo) == pair.foreground;
        }
        lit[at] = foreground ? 1 : 0;
      }
    }
    cells.push_back(i);
    pairs.push_back(pair);
    blocks.push_back(lit);
  }
  for (std::size_t start = 0; start < cells.size(); start += kStripColumns * kStripColumns) {
    const std::size_t count =
        std::min(cells.size() - start, static_cast<std::size_t>(kStripColumns * kStripColumns));
    const Strip strip(count);
    strip_.assign(strip.Bytes(), 0);
    for (std::size_t n = 0; n < count; ++n) {
      const auto& lit = blocks[start + n];
      std::uint8_t* block = strip.Block(strip_, n);
      for (int wy = 0; wy < kWorkSize; ++wy) {
        std::uint8_t* line = block + static_cast<std::size_t>(wy) * strip.stride;
        for (int wx = 0; wx < kWorkSize * 3; ++wx) {
          line[wx] = lit[static_cast<std::size_t>(wy * kWorkSize + wx / 3)] != 0 ? 0xFF : 0x00;
        }
      }
    }
    ChafaCanvas* canvas = strip.Draw(cellConfig_, strip_);
    for (std::size_t n = 0; n < count; ++n) {
      const int x = strip.Column(n);
      const int y = strip.Row(n);
      const EntryPair& pair = pairs[start + n];
      Cell cell;
      cell.symbol = chafa_canvas_get_char_at(canvas, x, y);
      cell.foreground = static_cast<std::uint32_t>(firstEntry_ + pair.foreground);
      cell.background = static_cast<std::uint32_t>(firstEntry_ + pair.background);
      Normalise(cell);
      wanted_[cells[start + n]] = cell;
    }
    chafa_canvas_unref(canvas);
  }
}

// Colours that cannot be seen are no difference: a space shows only its
// background, a full block only its foreground.
void CellPainter::Normalise(Cell& cell) {
  if (cell.symbol == 0) cell.symbol = kSpace;
  if (cell.symbol == kSpace) cell.foreground = cell.background;
  if (cell.symbol == kFullBlock) cell.background = cell.foreground;
}

void CellPainter::Remember(std::size_t index,
                           const std::array<PaletteValue, kAttributeCount>& colours,
                           const Cell& cell) {
  std::vector<Look>& kept = looks_[index];
  if (kept.size() < kLooksPerCell) {
    kept.push_back(Look{colours, cell});
    return;
  }
  kept[nextLook_[index]] = Look{colours, cell};
  nextLook_[index] = (nextLook_[index] + 1) % kLooksPerCell;
}

// Sends the marked cells that look different from what the terminal shows.
void CellPainter::Emit(std::string& out) {
  int cursorRow = -1;
  int cursorColumn = -1;
  for (int row = 0; row < layout_.rows; ++row) {
    for (int column = 0; column < layout_.columns; ++column) {
      const std::size_t index = CellIndex(column, row);
      if (dirty_[index] == 0) continue;
      dirty_[index] = 0;
      const Cell& cell = wanted_[index];
      if (cell == shown_[index]) continue;
      shown_[index] = cell;
      const int screenRow = layout_.top + row;
      const int screenColumn = layout_.left + column;
      if (screenRow == cursorRow && screenColumn > cursorColumn) {
        AppendCursorForward(out, screenColumn - cursorColumn);
      } else if (screenRow != cursorRow || screenColumn != cursorColumn) {
        AppendCursorTo(out, screenRow, screenColumn);
      }
      colours_.SetColoursFor(out, cell);
      AppendUtf8(out, cell.symbol);
      cursorRow = screenRow;
      cursorColumn = screenColumn + 1;
    }
  }
  // At the end of a line the cursor waits to wrap: the next frame moves it
  // before anything else, as it does at the start of every frame.
}

}  // namespace corvantis
