#include "hosts/terminal/terminal_cells.h"

#include <algorithm>
#include <cstring>

#include "platform/display.h"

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
// Cells that need libchafa go through it in strips of at most this width.
constexpr int kStripColumns = 128;
// Looks a cell has had that are kept, so that the palette ring needs
// libchafa only in its first turn.
constexpr std::size_t kLooksPerCell = 16;

// How bright a colour looks: the colour that wins a working pixel when
// several source pixels fall into it.
int Brightness(PaletteValue value) { return 2 * RedOf(value) + 5 * GreenOf(value) + BlueOf(value); }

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

CellPainter::CellPainter(const PictureLayout& layout) : layout_(layout) {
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

void CellPainter::Paint(const Display& display, const Pixels& lastPixels,
                        const Palette& lastPalette, bool full, std::string& out) {
  if (full) {
    // The screen is cleared to black, with black set as background.
    std::fill(shown_.begin(), shown_.end(), Cell{});
    colours_.Cleared();
    for (std::size_t i = 0; i < CellCount(); ++i) ForgetCell(display, i);
  } else {
    MarkChangedPixels(display, lastPixels);
    MarkChangedColours(display.CurrentPalette(), lastPalette);
  }
  Resolve(display);
  Emit(out);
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
