#include "hosts/terminal/terminal_painter.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/display.h"

namespace corvantis {

namespace {

// libchafa matches every cell against its symbols at 8x8 pixels.
constexpr int kWorkSize = CHAFA_SYMBOL_WIDTH_PIXELS;
static_assert(CHAFA_SYMBOL_HEIGHT_PIXELS == kWorkSize);

// Block elements, box-drawing lines and diagonals, dots and braille: between
// them a one-pixel streak or star keeps its shape and its own colour in a
// cell. One column wide each, in the fonts terminals use.
constexpr const char* kSymbolSelectors = "block+border+diagonal+dot+braille+space-wide-bad";
// With the colours taken as medians the symbol search hardly matters for
// this picture's thin lines; more work buys nothing visible.
constexpr float kWorkFactor = 0.2F;
// How many source pixels around its own a working pixel looks at.
constexpr long kGrowth = 1;
// Cells that need libchafa go through it in strips of at most this width.
constexpr int kStripColumns = 128;
// Looks a cell has had that are kept, so that the palette ring needs
// libchafa only in its first turn.
constexpr std::size_t kLooksPerCell = 16;

constexpr char32_t kSpace = U' ';
constexpr char32_t kFullBlock = U'\u2588';

// The source pixels [from, to) a working pixel covers along one axis, and
// [grownFrom, grownTo) with its neighbours.
struct Span {
  int from = 0;
  int to = 0;
  int grownFrom = 0;
  int grownTo = 0;
};

// What a cell of the picture looks like is fixed by the colours of the
// attributes under it: one of the looks it had before.
struct Look {
  std::array<PaletteValue, kAttributeCount> colours{};
  TerminalPainter::Cell cell;
};

// How bright a colour looks: the colour that wins a working pixel when
// several source pixels fall into it.
int Brightness(PaletteValue value) { return 2 * RedOf(value) + 5 * GreenOf(value) + BlueOf(value); }

void AppendNumber(std::string& out, int number) {
  char digits[12];
  int count = 0;
  unsigned value = static_cast<unsigned>(number < 0 ? 0 : number);
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) out.push_back(digits[--count]);
}

void AppendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[";
  AppendNumber(out, row + 1);
  out.push_back(';');
  AppendNumber(out, column + 1);
  out.push_back('H');
}

// Along the row, a jump forward is shorter than a move to row and column.
void AppendCursorForward(std::string& out, int columns) {
  out += "\x1b[";
  if (columns > 1) AppendNumber(out, columns);
  out.push_back('C');
}

void AppendColour(std::string& out, std::uint32_t rgb) {
  AppendNumber(out, static_cast<int>(rgb >> 16));
  out.push_back(';');
  AppendNumber(out, static_cast<int>((rgb >> 8) & 0xFFU));
  out.push_back(';');
  AppendNumber(out, static_cast<int>(rgb & 0xFFU));
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Black everywhere: the margins around the picture and the cells the
// picture leaves black need nothing more.
constexpr const char* kClearScreen = "\x1b[0m\x1b[48;2;0;0;0m\x1b[2J";

// The symbol map and canvas settings the cells are made with.
ChafaCanvasConfig* NewCellConfig() {
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_apply_selectors(symbols, kSymbolSelectors, nullptr);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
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

TerminalGraphics ChooseGraphics(bool sixel, bool kitty, bool multiplexed,
                                const TerminalSize& size) {
  const bool pixelsKnown = size.columns > 0 && size.rows > 1 && size.pixelWidth >= size.columns &&
                           size.pixelHeight >= size.rows;
  if (multiplexed || !pixelsKnown) return TerminalGraphics::kCells;
  // Sixel images of this picture are far smaller than kitty's raw pixels.
  if (sixel) return TerminalGraphics::kSixel;
  if (kitty) return TerminalGraphics::kKitty;
  return TerminalGraphics::kCells;
}

PictureLayout FitPicture(TerminalGraphics graphics, const TerminalSize& size) {
  PictureLayout layout;
  if (size.columns <= 0 || size.rows <= 0) return layout;
  if (graphics == TerminalGraphics::kCells) {
    // Width over height of one cell, as a fraction.
    long cellWide = 1;
    long cellTall = 2;
    if (size.pixelWidth >= size.columns && size.pixelHeight >= size.rows) {
      cellWide = size.pixelWidth / size.columns;
      cellTall = size.pixelHeight / size.rows;
    }
    // columns * cellWide : rows * cellTall = 4 : 3, rounded to whole cells.
    long columns = (size.rows * cellTall * 4 * 2 + 3 * cellWide) / (3 * cellWide * 2);
    long rows = size.rows;
    if (columns > size.columns) {
      columns = size.columns;
      rows = (size.columns * cellWide * 3 * 2 + 4 * cellTall) / (4 * cellTall * 2);
    }
    layout.columns = static_cast<int>(std::clamp(columns, 1L, static_cast<long>(size.columns)));
    layout.rows = static_cast<int>(std::clamp(rows, 1L, static_cast<long>(size.rows)));
  } else {
    layout.cellWidth = std::max(1, size.pixelWidth / size.columns);
    layout.cellHeight = std::max(1, size.pixelHeight / size.rows);
    const long availableWidth = static_cast<long>(size.columns) * layout.cellWidth;
    const long availableHeight = static_cast<long>(std::max(1, size.rows - 1)) * layout.cellHeight;
    long width = kScreenWidth;
    long height = kScreenHeight;
    if (width > availableWidth || height > availableHeight) {
      const PictureSize shrunk = LargestPictureShape(static_cast<int>(availableWidth),
                                                     static_cast<int>(availableHeight));
      width = shrunk.width;
      height = shrunk.height;
    }
    layout.pictureWidth = static_cast<int>(std::max(1L, width));
    layout.pictureHeight = static_cast<int>(std::max(1L, height));
    layout.columns = (layout.pictureWidth + layout.cellWidth - 1) / layout.cellWidth;
    layout.rows = (layout.pictureHeight + layout.cellHeight - 1) / layout.cellHeight;
  }
  layout.left = (size.columns - layout.columns) / 2;
  layout.top = (size.rows - layout.rows) / 2;
  if (graphics != TerminalGraphics::kCells)
    layout.top = std::max(0, size.rows - 1 - layout.rows) / 2;
  return layout;
}

struct TerminalPainter::State {
  TerminalGraphics graphics_;
  PictureLayout layout_;
  bool repaint_ = true;
  bool seenDisplay_ = false;
  Pixels lastPixels_{};
  Palette lastPalette_{};

  // Character cells.
  ChafaCanvasConfig* cellConfig_ = nullptr;
  int workWidth_ = 0;
  int workHeight_ = 0;
  // The source pixels each working pixel covers, across and down.
  std::vector<Span> spansX_, spansY_;
  // The cell columns [first, last] a source column falls into; rows alike.
  std::vector<int> firstColumn_, lastColumn_, firstRow_, lastRow_;
  std::vector<std::uint16_t> attributesInCell_;
  std::vector<std::vector<Look>> looks_;
  std::vector<std::size_t> nextLook_;
  std::vector<Cell> shown_;
  std::vector<Cell> wanted_;
  // Per cell: nothing to do, its colours changed, or its pixels changed.
  static constexpr char kRecoloured = 1;
  static constexpr char kForgotten = 2;
  std::vector<char> dirty_;
  std::vector<std::uint8_t> strip_;
  // The colours the terminal has set at the end of the last frame.
  bool foregroundSet_ = false;
  bool backgroundSet_ = false;
  bool reversed_ = false;
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;

  // Pixel graphics.
  ChafaCanvas* pixelCanvas_ = nullptr;
  ChafaTermInfo* termInfo_ = nullptr;
  std::vector<std::uint8_t> image_;

  State(TerminalGraphics graphicsIn, const TerminalSize& size)
      : graphics_(graphicsIn), layout_(FitPicture(graphicsIn, size)) {
    if (layout_.columns <= 0 || layout_.rows <= 0) return;
    if (graphics_ == TerminalGraphics::kCells)
      SetUpCells();
    else
      SetUpPixels();
  }

  ~State() {
    if (cellConfig_ != nullptr) chafa_canvas_config_unref(cellConfig_);
    if (pixelCanvas_ != nullptr) chafa_canvas_unref(pixelCanvas_);
    if (termInfo_ != nullptr) chafa_term_info_unref(termInfo_);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::size_t CellCount() const {
    return static_cast<std::size_t>(layout_.columns) * static_cast<std::size_t>(layout_.rows);
  }

  void SetUpCells() {
    cellConfig_ = NewCellConfig();
    workWidth_ = layout_.columns * kWorkSize;
    workHeight_ = layout_.rows * kWorkSize;
    MapAxis(workWidth_, kScreenWidth, layout_.columns, spansX_, firstColumn_, lastColumn_);
    MapAxis(workHeight_, kScreenHeight, layout_.rows, spansY_, firstRow_, lastRow_);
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
  static void MapAxis(int work, int source, int cells, std::vector<Span>& spans,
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

  void SetUpPixels() {
    ChafaCanvasConfig* config = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config, layout_.columns, layout_.rows);
    chafa_canvas_config_set_cell_geometry(config, layout_.cellWidth, layout_.cellHeight);
    chafa_canvas_config_set_canvas_mode(config, CHAFA_CANVAS_MODE_TRUECOLOR);
    chafa_canvas_config_set_pixel_mode(config, graphics_ == TerminalGraphics::kSixel
                                                   ? CHAFA_PIXEL_MODE_SIXELS
                                                   : CHAFA_PIXEL_MODE_KITTY);
    chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_preprocessing_enabled(config, FALSE);
    pixelCanvas_ = chafa_canvas_new(config);
    chafa_canvas_config_unref(config);
    // The image sequences are the same on every terminal that has them.
    termInfo_ = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
    image_.assign(static_cast<std::size_t>(layout_.columns * layout_.cellWidth) *
                      static_cast<std::size_t>(layout_.rows * layout_.cellHeight) * 3,
                  0);
  }

  void Paint(const Display& display, std::string& out) {
    if (layout_.columns <= 0 || layout_.rows <= 0) return;
    const bool full = repaint_ || !seenDisplay_;
    if (!full && display.CurrentPalette() == lastPalette_ &&
        std::memcmp(display.PixelBuffer().data(), lastPixels_.data(), lastPixels_.size()) == 0) {
      return;
    }
    if (full) out += kClearScreen;
    if (graphics_ == TerminalGraphics::kCells)
      PaintCells(display, full, out);
    else
      PaintPixels(display, out);
    lastPixels_ = display.PixelBuffer();
    lastPalette_ = display.CurrentPalette();
    seenDisplay_ = true;
    repaint_ = false;
  }

  // --- Character cells -----------------------------------------------------

  void PaintCells(const Display& display, bool full, std::string& out) {
    if (full) {
      // The screen is cleared to black, with black set as background.
      std::fill(shown_.begin(), shown_.end(), Cell{});
      foregroundSet_ = false;
      backgroundSet_ = true;
      background_ = 0;
      reversed_ = false;
      for (std::size_t i = 0; i < CellCount(); ++i) ForgetCell(display, i);
    } else {
      MarkChangedPixels(display);
      MarkChangedColours(display.CurrentPalette());
    }
    Resolve(display);
    Emit(out);
  }

  std::size_t CellIndex(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(layout_.columns) +
           static_cast<std::size_t>(column);
  }

  // The cell's pixels changed: its attributes are read again and the looks
  // it had no longer apply.
  void ForgetCell(const Display& display, std::size_t index) {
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

  void MarkChangedPixels(const Display& display) {
    const Pixels& pixels = display.PixelBuffer();
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::size_t start = static_cast<std::size_t>(y) * kScreenWidth;
      if (std::memcmp(pixels.data() + start, lastPixels_.data() + start, kScreenWidth) == 0)
        continue;
      const int rowFirst = firstRow_[static_cast<std::size_t>(y)];
      const int rowLast = lastRow_[static_cast<std::size_t>(y)];
      int x = 0;
      while (x < kScreenWidth) {
        if (pixels[start + static_cast<std::size_t>(x)] ==
            lastPixels_[start + static_cast<std::size_t>(x)]) {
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

  void MarkChangedColours(const Palette& palette) {
    unsigned changed = 0;
    for (int a = 0; a < kAttributeCount; ++a) {
      if (palette[static_cast<std::size_t>(a)] != lastPalette_[static_cast<std::size_t>(a)]) {
        changed |= 1U << a;
      }
    }
    if (changed == 0) return;
    for (std::size_t i = 0; i < CellCount(); ++i) {
      if ((attributesInCell_[i] & changed) != 0 && dirty_[i] == 0) dirty_[i] = kRecoloured;
    }
  }

  // The colours of the cell's own attributes, in attribute order.
  std::array<PaletteValue, kAttributeCount> CellColours(std::size_t index,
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
  bool OneColour(std::size_t index, const Palette& palette, PaletteValue& colour) const {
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
  void Resolve(const Display& display) {
    const Palette& palette = display.CurrentPalette();
    std::vector<std::size_t> missing;
    for (std::size_t i = 0; i < CellCount(); ++i) {
      if (dirty_[i] == 0) continue;
      PaletteValue only = 0;
      if (OneColour(i, palette, only)) {
        wanted_[i] = Cell{kSpace, ToRgb888(only), ToRgb888(only)};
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
  static int Brightest(const Pixels& pixels, const std::array<int, kAttributeCount>& brightness,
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
  void WorkingBlock(const Display& display, const std::array<int, kAttributeCount>& brightness,
                    const std::array<std::uint32_t, kAttributeCount>& rgb, std::size_t index,
                    std::uint8_t* block, std::size_t stride) const {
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
  void RenderCells(const Display& display, const std::size_t* cells, std::size_t count) {
    const Palette& palette = display.CurrentPalette();
    std::array<int, kAttributeCount> brightness{};
    std::array<std::uint32_t, kAttributeCount> rgb{};
    for (std::size_t a = 0; a < brightness.size(); ++a) {
      brightness[a] = Brightness(palette[a]);
      rgb[a] = ToRgb888(palette[a]);
    }
    const int stripColumns =
        static_cast<int>(std::min(count, static_cast<std::size_t>(kStripColumns)));
    const int stripRows = static_cast<int>((count + static_cast<std::size_t>(stripColumns) - 1) /
                                           static_cast<std::size_t>(stripColumns));
    const std::size_t stride = static_cast<std::size_t>(stripColumns * kWorkSize) * 3;
    strip_.assign(stride * static_cast<std::size_t>(stripRows * kWorkSize), 0);
    for (std::size_t n = 0; n < count; ++n) {
      const std::size_t x = n % static_cast<std::size_t>(stripColumns);
      const std::size_t y = n / static_cast<std::size_t>(stripColumns);
      std::uint8_t* block = strip_.data() + y * kWorkSize * stride + x * kWorkSize * 3;
      WorkingBlock(display, brightness, rgb, cells[n], block, stride);
    }
    chafa_canvas_config_set_geometry(cellConfig_, stripColumns, stripRows);
    ChafaCanvas* canvas = chafa_canvas_new(cellConfig_);
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGB8, strip_.data(), stripColumns * kWorkSize,
                                 stripRows * kWorkSize, static_cast<gint>(stride));
    for (std::size_t n = 0; n < count; ++n) {
      const int x = static_cast<int>(n % static_cast<std::size_t>(stripColumns));
      const int y = static_cast<int>(n / static_cast<std::size_t>(stripColumns));
      Cell cell;
      cell.symbol = chafa_canvas_get_char_at(canvas, x, y);
      gint cellForeground = 0;
      gint cellBackground = 0;
      chafa_canvas_get_colors_at(canvas, x, y, &cellForeground, &cellBackground);
      cell.foreground = static_cast<std::uint32_t>(std::max(0, cellForeground)) & 0xFFFFFFU;
      cell.background = static_cast<std::uint32_t>(std::max(0, cellBackground)) & 0xFFFFFFU;
      Normalise(cell);
      const std::size_t index = cells[n];
      wanted_[index] = cell;
      Remember(index, CellColours(index, palette), cell);
    }
    chafa_canvas_unref(canvas);
  }

  // Colours that cannot be seen are no difference: a space shows only its
  // background, a full block only its foreground.
  static void Normalise(Cell& cell) {
    if (cell.symbol == 0) cell.symbol = kSpace;
    if (cell.symbol == kSpace) cell.foreground = cell.background;
    if (cell.symbol == kFullBlock) cell.background = cell.foreground;
  }

  void Remember(std::size_t index, const std::array<PaletteValue, kAttributeCount>& colours,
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
  void Emit(std::string& out) {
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
        AppendColours(out, cell);
        AppendUtf8(out, cell.symbol);
        cursorRow = screenRow;
        cursorColumn = screenColumn + 1;
      }
    }
    // At the end of a line the cursor waits to wrap: the next frame moves it
    // before anything else, as it does at the start of every frame.
  }

  // What setting the terminal's colours for `cell` costs and does, in the
  // terminal's plain or reverse video: reverse video shows the background
  // colour as the foreground and the other way round, so that a cell with
  // the colours of the one before swapped needs four bytes, not thirty.
  struct ColourChange {
    bool reverse = false;
    bool setForeground = false;
    bool setBackground = false;
    std::uint32_t foreground = 0;  // as set, before any reversing
    std::uint32_t background = 0;
    int bytes = 0;
  };

  ColourChange ChangeFor(const Cell& cell, bool reverse) const {
    ColourChange change;
    change.reverse = reverse;
    // Seen as foreground and background; reversed, they are set the other way.
    change.foreground = reverse ? cell.background : cell.foreground;
    change.background = reverse ? cell.foreground : cell.background;
    const bool foregroundSeen = reverse ? cell.symbol != kFullBlock : cell.symbol != kSpace;
    const bool backgroundSeen = reverse ? cell.symbol != kSpace : cell.symbol != kFullBlock;
    change.setForeground = foregroundSeen && (!foregroundSet_ || change.foreground != foreground_);
    change.setBackground = backgroundSeen && (!backgroundSet_ || change.background != background_);
    change.bytes = (change.setForeground ? 20 : 0) + (change.setBackground ? 20 : 0) +
                   (reverse != reversed_ ? (reverse ? 2 : 3) : 0);
    return change;
  }

  // Sets the colours the cell needs that the terminal does not have set.
  void AppendColours(std::string& out, const Cell& cell) {
    const ColourChange plain = ChangeFor(cell, false);
    const ColourChange swapped = ChangeFor(cell, true);
    const ColourChange& change = swapped.bytes < plain.bytes ? swapped : plain;
    const bool toggle = change.reverse != reversed_;
    if (!toggle && !change.setForeground && !change.setBackground) return;
    out += "\x1b[";
    bool first = true;
    const auto separate = [&] {
      if (!first) out.push_back(';');
      first = false;
    };
    if (toggle) {
      separate();
      out += change.reverse ? "7" : "27";
      reversed_ = change.reverse;
    }
    if (change.setForeground) {
      separate();
      out += "38;2;";
      AppendColour(out, change.foreground);
      foreground_ = change.foreground;
      foregroundSet_ = true;
    }
    if (change.setBackground) {
      separate();
      out += "48;2;";
      AppendColour(out, change.background);
      background_ = change.background;
      backgroundSet_ = true;
    }
    out.push_back('m');
  }

  // --- Pixel graphics ------------------------------------------------------

  void PaintPixels(const Display& display, std::string& out) {
    const int imageWidth = layout_.columns * layout_.cellWidth;
    const int imageHeight = layout_.rows * layout_.cellHeight;
    std::array<std::uint32_t, kAttributeCount> rgb{};
    for (std::size_t a = 0; a < rgb.size(); ++a) rgb[a] = ToRgb888(display.CurrentPalette()[a]);
    const Pixels& pixels = display.PixelBuffer();
    for (int y = 0; y < layout_.pictureHeight; ++y) {
      const long sy = static_cast<long>(y) * kScreenHeight / layout_.pictureHeight;
      const std::uint8_t* line = pixels.data() + sy * kScreenWidth;
      std::uint8_t* target =
          image_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(imageWidth) * 3;
      for (int x = 0; x < layout_.pictureWidth; ++x) {
        const long sx = static_cast<long>(x) * kScreenWidth / layout_.pictureWidth;
        const std::uint32_t colour = rgb[line[sx]];
        target[x * 3] = static_cast<std::uint8_t>(colour >> 16);
        target[x * 3 + 1] = static_cast<std::uint8_t>(colour >> 8);
        target[x * 3 + 2] = static_cast<std::uint8_t>(colour);
      }
    }
    chafa_canvas_draw_all_pixels(pixelCanvas_, CHAFA_PIXEL_RGB8, image_.data(), imageWidth,
                                 imageHeight, imageWidth * 3);
    AppendCursorTo(out, layout_.top, layout_.left);
    // Each new kitty image replaces the ones before instead of piling up.
    if (graphics_ == TerminalGraphics::kKitty) out += "\x1b_Ga=d,d=A\x1b\\";
    GString* printed = chafa_canvas_print(pixelCanvas_, termInfo_);
    out.append(printed->str, printed->len);
    g_string_free(printed, TRUE);
  }
};

TerminalPainter::TerminalPainter(TerminalGraphics graphics, const TerminalSize& size)
    : state_(std::make_unique<State>(graphics, size)) {}

TerminalPainter::~TerminalPainter() = default;

void TerminalPainter::Paint(const Display& display, std::string& out) {
  state_->Paint(display, out);
}

void TerminalPainter::Repaint() { state_->repaint_ = true; }

TerminalGraphics TerminalPainter::Graphics() const { return state_->graphics_; }

const PictureLayout& TerminalPainter::Layout() const { return state_->layout_; }

TerminalPainter::Cell TerminalPainter::Shown(int column, int row) const {
  if (state_->graphics_ != TerminalGraphics::kCells || column < 0 || row < 0 ||
      column >= state_->layout_.columns || row >= state_->layout_.rows) {
    return Cell{};
  }
  return state_->shown_[state_->CellIndex(column, row)];
}

}  // namespace corvantis
