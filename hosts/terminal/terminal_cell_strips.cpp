// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_cell_strips.h"

#include <algorithm>
#include <string_view>

namespace corvantis {

namespace {

// Block elements, box-drawing lines and diagonals, dots and braille: between
// them a one-pixel streak or star keeps its shape and its own colour in a
// cell. One column wide each, in the fonts terminals use.
constexpr const char* kSymbolSelectors = "block+border+diagonal+dot+braille+space-wide-bad";
// With the colours taken as medians the symbol search hardly matters for
// this picture's thin lines; more work buys nothing visible.
constexpr float kWorkFactor = 0.2F;
// Cells go through libchafa in strips of at most this width, and at most
// this many strip rows to a canvas.
constexpr int kStripColumns = 128;
constexpr std::size_t kCellsPerCanvas = static_cast<std::size_t>(kStripColumns) * kStripColumns;

// Where the font or the character set has few of those, ASCII's marks as
// well: slashes, bars, dashes, dots and the like draw a streak or a star
// where no block can. Not its letters, digits and brackets, which read as
// text.
constexpr std::u32string_view kNarrowExtraSymbols = U"!\"'*+,-./:;=\\^_`|~";

// Takes every symbol but `characters`' allowed ones out of `symbols`.
void KeepOnly(ChafaSymbolMap* symbols, const CellCharacters& characters) {
  gunichar from = 0;
  for (const char32_t allowed : characters.Allowed()) {
    if (allowed > from) chafa_symbol_map_remove_by_range(symbols, from, allowed - 1);
    from = allowed + 1;
  }
  chafa_symbol_map_remove_by_range(symbols, from, 0x10FFFF);
}

// The symbol map and canvas settings the cells are made with.
ChafaCanvasConfig* NewCellConfig(ChafaCanvasMode mode, const CellCharacters& characters) {
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_apply_selectors(symbols, kSymbolSelectors, nullptr);
  if (characters.Restricted()) {
    for (const char32_t mark : kNarrowExtraSymbols) {
      chafa_symbol_map_add_by_range(symbols, mark, mark);
    }
    KeepOnly(symbols, characters);
  }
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

// `count` working blocks laid out row by row in a strip of at most
// kStripColumns, each block kWorkSize pixels square, RGB.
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

}  // namespace

CellStrips::CellStrips(ChafaCanvasMode mode, const CellCharacters& characters)
    : config_(NewCellConfig(mode, characters)) {}

CellStrips::~CellStrips() { chafa_canvas_config_unref(config_); }

void CellStrips::Make(std::size_t count, const Fill& fill, const Take& take) {
  for (std::size_t start = 0; start < count; start += kCellsPerCanvas) {
    const std::size_t cells = std::min(count - start, kCellsPerCanvas);
    const Strip strip(cells);
    pixels_.assign(strip.Bytes(), 0);
    for (std::size_t n = 0; n < cells; ++n) fill(start + n, strip.Block(pixels_, n), strip.stride);
    ChafaCanvas* canvas = strip.Draw(config_, pixels_);
    for (std::size_t n = 0; n < cells; ++n) take(start + n, canvas, strip.Column(n), strip.Row(n));
    chafa_canvas_unref(canvas);
  }
}

}  // namespace corvantis
