// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_colour_cells.h"

#include <algorithm>

#include "platform/palette_colours.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

// Looks a cell has had that are kept, so that the palette ring needs
// libchafa only in its first turn.
constexpr std::size_t kLooksPerCell = 16;

// How bright a colour looks: the colour that wins a working pixel when
// several source pixels fall into it.
int Brightness(PaletteValue value) { return 2 * RedOf(value) + 5 * GreenOf(value) + BlueOf(value); }
constexpr int kBrightest = 8 * 63 + 1;

ChafaCanvasMode CanvasModeFor(ColourDepth depth) {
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

void FillRgb(std::uint8_t* at, std::uint32_t colour) {
  at[0] = static_cast<std::uint8_t>(colour >> 16);
  at[1] = static_cast<std::uint8_t>(colour >> 8);
  at[2] = static_cast<std::uint8_t>(colour);
}

}  // namespace

ColourCellPainter::ColourCellPainter(const PictureLayout& layout, ChafaTermInfo* info,
                                     ColourDepth depth, const CellCharacters& characters)
    : grid_(layout, characters),
      strips_(CanvasModeFor(depth), characters),
      frameStrips_(CHAFA_CANVAS_MODE_FGBG, characters),
      colours_(info, depth) {
  attributesInCell_.assign(grid_.CellCount(), 0);
  looks_.assign(grid_.CellCount(), {});
  nextLook_.assign(grid_.CellCount(), 0);
}

void ColourCellPainter::Paint(const Display& display, const FrameChange& change, std::string& out) {
  if (change.full) {
    // The screen is cleared to black, with black set as background.
    const std::uint32_t black = ColourNumber(0);
    colours_.AppendClear(out, black);
    grid_.Clear(TerminalCell{kSpace, black, black});
    for (std::size_t i = 0; i < grid_.CellCount(); ++i) ForgetCell(display, i);
  } else {
    if (change.lastPixels != nullptr) {
      changed_.clear();
      grid_.MarkChangedPixels(display, *change.lastPixels, changed_);
      for (const std::size_t i : changed_) ForgetCell(display, i);
    }
    MarkChangedColours(display.CurrentPalette(), change.lastPalette);
  }
  Resolve(display);
  grid_.Emit(colours_, out);
}

std::uint32_t ColourCellPainter::ColourNumber(std::uint32_t rgb) {
  if (colours_.Depth() == ColourDepth::kDirect) return rgb;
  const auto known = colourNumbers_.find(rgb);
  if (known != colourNumbers_.end()) return known->second;
  // libchafa's own choice, so that a plain cell and a cell of symbols in
  // the same colour get the same number.
  std::uint32_t number = 0;
  strips_.Make(
      1,
      [&](std::size_t, std::uint8_t* block, std::size_t stride) {
        for (int wy = 0; wy < kWorkSize; ++wy) {
          for (int wx = 0; wx < kWorkSize; ++wx) {
            FillRgb(block + static_cast<std::size_t>(wy) * stride + wx * 3, rgb);
          }
        }
      },
      [&](std::size_t, ChafaCanvas* canvas, int x, int y) {
        gint foreground = 0;
        gint background = 0;
        chafa_canvas_get_raw_colors_at(canvas, x, y, &foreground, &background);
        number = static_cast<std::uint32_t>(std::max(0, background));
      });
  colourNumbers_.emplace(rgb, number);
  return number;
}

// The cell's pixels changed: its attributes are read again and the looks
// it had no longer apply.
void ColourCellPainter::ForgetCell(const Display& display, std::size_t index) {
  const SourceArea area = grid_.GrownUnder(index);
  std::uint16_t attributes = 0;
  const Pixels& pixels = display.PixelBuffer();
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int x = area.x0; x < area.x1; ++x) {
      attributes = static_cast<std::uint16_t>(attributes | 1U << line[x]);
    }
  }
  attributesInCell_[index] = attributes;
  looks_[index].clear();
  nextLook_[index] = 0;
}

void ColourCellPainter::MarkChangedColours(const Palette& palette, const Palette& lastPalette) {
  unsigned changed = 0;
  for (int a = 0; a < kAttributeCount; ++a) {
    if (palette[static_cast<std::size_t>(a)] != lastPalette[static_cast<std::size_t>(a)]) {
      changed |= 1U << a;
    }
  }
  if (changed == 0) return;
  for (std::size_t i = 0; i < grid_.CellCount(); ++i) {
    if ((attributesInCell_[i] & changed) != 0) grid_.MarkRecoloured(i);
  }
}

// The colours of the cell's own attributes, in attribute order.
ColourCellPainter::Colours ColourCellPainter::CellColours(std::size_t index,
                                                          const Palette& palette) const {
  Colours colours{};
  std::size_t n = 0;
  for (int a = 0; a < kAttributeCount; ++a) {
    if ((attributesInCell_[index] >> a & 1U) != 0) {
      colours[n++] = palette[static_cast<std::size_t>(a)];
    }
  }
  return colours;
}

// The one colour all of the cell's attributes have, if they have one.
bool ColourCellPainter::OneColour(std::size_t index, const Palette& palette,
                                  PaletteValue& colour) const {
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

void ColourCellPainter::Remember(std::size_t index, const Colours& colours,
                                 const TerminalCell& cell) {
  std::vector<Look>& kept = looks_[index];
  if (kept.size() < kLooksPerCell) {
    kept.push_back(Look{colours, cell});
    return;
  }
  kept[nextLook_[index]] = Look{colours, cell};
  nextLook_[index] = (nextLook_[index] + 1) % kLooksPerCell;
}

// Finds what every marked cell looks like now: a cell of one colour is a
// space in it; others look as they did before with these colours, or
// libchafa makes them.
void ColourCellPainter::Resolve(const Display& display) {
  const Palette& palette = display.CurrentPalette();
  std::vector<std::size_t> missing;
  for (std::size_t i = 0; i < grid_.CellCount(); ++i) {
    if (!grid_.Marked(i)) continue;
    PaletteValue only = 0;
    if (OneColour(i, palette, only)) {
      const std::uint32_t colour = ColourNumber(ToRgb888(only));
      grid_.Want(i, TerminalCell{kSpace, colour, colour});
      continue;
    }
    const Colours colours = CellColours(i, palette);
    const auto found = std::find_if(looks_[i].begin(), looks_[i].end(),
                                    [&](const Look& look) { return look.colours == colours; });
    if (found != looks_[i].end()) {
      grid_.Want(i, found->cell);
    } else {
      missing.push_back(i);
    }
  }
  RenderCells(display, missing);
}

// The 8x8 working pixels of a cell: each is the brightest of the source
// pixels it covers, so that a one-pixel line keeps its full colour. A cell
// that shows black and at most one colour has room to spare: there its
// black working pixels take that colour from their grown spans, so that
// lines and stars thicken into the dark. Growing never brings a second
// colour into a cell, which would push one out (a cell shows two).
void ColourCellPainter::WorkingBlock(const Display& display,
                                     const std::array<int, kAttributeCount>& brightness,
                                     const Rgb888Palette& rgb, std::size_t index,
                                     std::uint8_t* block, std::size_t stride) const {
  const CellGrid::CellSpans spans = grid_.SpansOf(index);
  const Pixels& pixels = display.PixelBuffer();
  const CellGrid::WorkingPixels best = grid_.WorkingAttributes(pixels, brightness, index);
  constexpr std::uint32_t kNone = ~0U;
  std::uint32_t onlyColour = kNone;
  bool severalColours = false;
  for (const int attribute : best) {
    const std::uint32_t colour = rgb[static_cast<std::size_t>(attribute)];
    if (colour == 0 || colour == onlyColour) continue;
    if (onlyColour == kNone) {
      onlyColour = colour;
    } else {
      severalColours = true;
    }
  }
  for (int wy = 0; wy < kWorkSize; ++wy) {
    const Span& down = spans.down[wy];
    std::uint8_t* out = block + static_cast<std::size_t>(wy) * stride;
    for (int wx = 0; wx < kWorkSize; ++wx) {
      const Span& across = spans.across[wx];
      std::uint32_t colour =
          rgb[static_cast<std::size_t>(best[static_cast<std::size_t>(wy * kWorkSize + wx)])];
      if (colour == 0 && !severalColours) {
        const std::uint32_t grown = rgb[static_cast<std::size_t>(TopAttribute(
            pixels, brightness, {across.grownFrom, across.grownTo, down.grownFrom, down.grownTo}))];
        if (onlyColour == kNone || grown == onlyColour) colour = grown;
      }
      FillRgb(out + wx * 3, colour);
    }
  }
}

// Whether cell `index` holds a pixel of the frame.
bool ColourCellPainter::Framed(const Pixels& pixels, std::size_t index) const {
  if ((attributesInCell_[index] >> kFrameAttribute & 1U) == 0) return false;
  const SourceArea area = grid_.Under(index);
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    if (std::find(line + area.x0, line + area.x1, kFrameAttribute) != line + area.x1) return true;
  }
  return false;
}

// A cell of the frame: the frame is a line four pixels wide at the
// picture's edge, which libchafa, choosing a cell's two colours itself,
// could leave out of a cell for the colours of what lies inside, and whose
// working pixels could go to what lies inside where they straddle its
// inner edge: the line would break into dashes. So the frame takes every
// working pixel it touches and shows as the cell's symbol, over the colour
// most of the cell's other working pixels have (a dot or the end of a
// streak in such a cell gives way to it).
ColourCellPainter::FrameCell ColourCellPainter::FrameCellOf(
    const Display& display, const std::array<int, kAttributeCount>& brightness,
    const Rgb888Palette& rgb, std::size_t index) const {
  const CellGrid::WorkingPixels working =
      grid_.WorkingAttributes(display.PixelBuffer(), brightness, index);
  FrameCell cell;
  std::array<int, kAttributeCount> count{};
  for (std::size_t k = 0; k < working.size(); ++k) {
    const bool frame = working[k] == kFrameAttribute;
    cell.lit[k] = frame;
    if (!frame) ++count[static_cast<std::size_t>(working[k])];
  }
  const auto corner = grid_.CornerQuadrants(index);
  if (corner) {
    for (std::size_t k = 0; k < corner->size(); ++k) cell.lit[k] = cell.lit[k] || (*corner)[k];
  }
  // By colour: attributes of one colour are one; black first among equals.
  int most = 0;
  for (std::size_t a = 0; a < count.size(); ++a) {
    int same = 0;
    for (std::size_t b = 0; b < count.size(); ++b) {
      if (rgb[b] == rgb[a]) same += count[b];
    }
    if (same > most || (same == most && rgb[a] == 0)) {
      most = same;
      cell.rest = rgb[a];
    }
  }
  return cell;
}

// Lets libchafa make `cells`, and keeps what each looks like in these
// colours.
void ColourCellPainter::RenderCells(const Display& display, const std::vector<std::size_t>& cells) {
  const Palette& palette = display.CurrentPalette();
  std::array<int, kAttributeCount> brightness{};
  for (std::size_t a = 0; a < brightness.size(); ++a) brightness[a] = Brightness(palette[a]);
  // The frame wins every working pixel it touches, whatever its colour.
  brightness[kFrameAttribute] = kBrightest;
  const Rgb888Palette rgb = ToRgb888Palette(palette);
  plain_.clear();
  framed_.clear();
  frameCells_.clear();
  for (const std::size_t index : cells) {
    if (Framed(display.PixelBuffer(), index)) {
      framed_.push_back(index);
      frameCells_.push_back(FrameCellOf(display, brightness, rgb, index));
    } else {
      plain_.push_back(index);
    }
  }
  const auto keep = [&](std::size_t index, const TerminalCell& cell) {
    grid_.Want(index, cell);
    Remember(index, CellColours(index, palette), cell);
  };
  strips_.Make(
      plain_.size(),
      [&](std::size_t n, std::uint8_t* block, std::size_t stride) {
        WorkingBlock(display, brightness, rgb, plain_[n], block, stride);
      },
      [&](std::size_t n, ChafaCanvas* canvas, int x, int y) {
        keep(plain_[n], CellAt(canvas, x, y));
      });
  const std::uint32_t frame = ColourNumber(rgb[kFrameAttribute]);
  frameStrips_.Make(
      framed_.size(),
      [&](std::size_t n, std::uint8_t* block, std::size_t stride) {
        const auto& lit = frameCells_[n].lit;
        for (int wy = 0; wy < kWorkSize; ++wy) {
          std::uint8_t* line = block + static_cast<std::size_t>(wy) * stride;
          for (int wx = 0; wx < kWorkSize * 3; ++wx) {
            line[wx] = lit[static_cast<std::size_t>(wy * kWorkSize + wx / 3)] ? 0xFF : 0x00;
          }
        }
      },
      [&](std::size_t n, ChafaCanvas* canvas, int x, int y) {
        TerminalCell cell{chafa_canvas_get_char_at(canvas, x, y), frame,
                          ColourNumber(frameCells_[n].rest)};
        NormaliseCell(cell);
        keep(framed_[n], cell);
      });
}

// The cell libchafa made at (x, y): colours as 0xRRGGBB in 24-bit colour,
// else the terminal's colour numbers.
TerminalCell ColourCellPainter::CellAt(ChafaCanvas* canvas, int x, int y) const {
  TerminalCell cell;
  cell.symbol = chafa_canvas_get_char_at(canvas, x, y);
  gint foreground = 0;
  gint background = 0;
  if (colours_.Depth() == ColourDepth::kDirect) {
    chafa_canvas_get_colors_at(canvas, x, y, &foreground, &background);
  } else {
    chafa_canvas_get_raw_colors_at(canvas, x, y, &foreground, &background);
  }
  cell.foreground = static_cast<std::uint32_t>(std::max(0, foreground)) & 0xFFFFFFU;
  cell.background = static_cast<std::uint32_t>(std::max(0, background)) & 0xFFFFFFU;
  NormaliseCell(cell);
  return cell;
}

}  // namespace corvantis
