// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_palette_cells.h"

#include <algorithm>

#include "hosts/terminal/terminal_console_font.h"
#include "hosts/terminal/terminal_tmux.h"
#include "scene/picture_roles.h"

namespace corvantis {

namespace {

// A working pixel takes the attribute that matters most to the show among
// those it covers: the frame (a line four pixels wide, which would break
// into dashes where a cell's working pixel straddles its inner edge and
// went to what lies inside), the cycled streaks, the banner, then the
// dots, the attributes without a role, black last. The colours of the
// moment play no part, since the cells are drawn once for every colour to
// come.
constexpr std::array<int, kAttributeCount> kEntryRank = [] {
  std::array<int, kAttributeCount> rank{};
  for (std::size_t a = 0; a < rank.size(); ++a) {
    rank[a] = IsRingAttribute(static_cast<int>(a)) ? 4 : 1;
  }
  rank[kFrameAttribute] = 5;
  rank[kBannerAttribute] = 3;
  rank[kDotAttribute] = 2;
  rank[kBackgroundAttribute] = 0;
  return rank;
}();

// What a working pixel an attribute wins weighs against the cell's source
// pixels, each of which weighs one: more than all of them together (in any
// picture of 32x12 cells or more a cell covers 840 source pixels at most).
// So the attributes rank by the working pixels they win, which are what
// the symbol can show, and the source pixels only order those that tie and
// keep in the running an attribute too thin to win any.
constexpr int kWorkingPixelWeight = 1000;

}  // namespace

PaletteCellPainter::PaletteCellPainter(const PictureLayout& layout, ChafaTermInfo* info,
                                       PaletteEntries entries, const CellCharacters& characters)
    : firstEntry_(entries.first),
      console_(entries.console),
      throughTmux_(entries.throughTmux),
      grid_(layout, characters),
      // Each cell's two colours are fixed palette entries: libchafa only
      // picks the symbol that separates them best, drawn white on black.
      strips_(CHAFA_CANVAS_MODE_FGBG, characters),
      // The console's entries are its 16 colours.
      colours_(info, entries.console ? ColourDepth::k16 : ColourDepth::k256) {}

void PaletteCellPainter::Paint(const Display& display, const FrameChange& change,
                               std::string& out) {
  // The colours first: the cells drawn next show in them at once.
  const Palette& palette = display.CurrentPalette();
  SetEntries(palette, change, out);
  const bool cellsChanged = change.full || change.lastPixels != nullptr;
  if (change.full) {
    // The screen is cleared to black, with black set as background.
    const std::uint32_t black = Entry(kBackgroundAttribute);
    colours_.AppendClear(out, black);
    grid_.Clear(TerminalCell{kSpace, black, black});
  } else if (cellsChanged) {
    // A cell changes only with its pixels: the palette entries change
    // colour in the terminal itself.
    changed_.clear();
    grid_.MarkChangedPixels(display, *change.lastPixels, changed_);
  } else if (!console_) {
    return;
  }
  if (cellsChanged) Resolve(display);
  if (console_ && !change.full) {
    // The console recolours only what it is sent: the cells that show an
    // entry whose colour changed go again, as they were.
    for (std::size_t a = 0; a < palette.size(); ++a) {
      if (palette[a] == change.lastPalette[a]) continue;
      for (const std::size_t i : cellsOf_[a]) grid_.MarkResent(i);
    }
  }
  grid_.Emit(colours_, out);
  if (console_ && cellsChanged) IndexEntries();
}

void PaletteCellPainter::IndexEntries() {
  for (std::vector<std::size_t>& cells : cellsOf_) cells.clear();
  for (std::size_t i = 0; i < grid_.CellCount(); ++i) {
    const TerminalCell& cell = grid_.ShownAt(i);
    const auto attribute = [&](std::uint32_t entry) {
      return static_cast<std::size_t>(static_cast<int>(entry) - firstEntry_);
    };
    // The colours the cell shows: the symbol's, and around it the
    // background's.
    const bool foreground = cell.symbol != kSpace;
    const bool background = cell.symbol != kFullBlock;
    if (foreground) cellsOf_[attribute(cell.foreground)].push_back(i);
    if (background && (!foreground || cell.background != cell.foreground)) {
      cellsOf_[attribute(cell.background)].push_back(i);
    }
  }
}

void PaletteCellPainter::SetEntries(const Palette& palette, const FrameChange& change,
                                    std::string& out) {
  std::string& entries = throughTmux_ ? entries_ : out;
  const std::size_t start = entries.size();
  // tmux drops a passthrough while the pane waits to be redrawn, as after a
  // switch of screens that came with it: every entry goes again with the
  // next frame.
  const bool all = change.full || resendEntries_;
  resendEntries_ = throughTmux_ && change.full;
  for (std::size_t a = 0; a < palette.size(); ++a) {
    if (!all && palette[a] == change.lastPalette[a]) continue;
    if (console_) {
      AppendConsolePaletteRgb(entries, firstEntry_ + static_cast<int>(a), ToRgb888(palette[a]));
    } else {
      AppendPaletteRgb(entries, firstEntry_ + static_cast<int>(a), ToRgb888(palette[a]));
    }
  }
  // The console shows its entries at once.
  if (console_ || entries.size() == start) return;
  // A pass of the light is nothing but these entries: shown at once, not
  // with the next pass. Through tmux the padding goes with them, since tmux
  // sends nothing after a passthrough.
  entries.push_back(kPadding);
  if (!throughTmux_) return;
  AppendTmuxPassthrough(out, entries_);
  entries_.clear();
}

// The pair of a cell without the frame in palette mode (FramePair's where
// the frame is). Black must stay black in nine passes of ten, and a streak
// should light its cell in its own pass:
// - black and one colour: that colour on black;
// - black, streaks and the frame, banner or dots: those in their colour as
//   the symbol, over the largest streak, which takes the black with it: in
//   that streak's pass the cell lights around the shape, else it shows the
//   shape on black (a dot among two streaks or more gives way to them);
// - black and streaks alone: the second largest as the symbol over the
//   largest, which takes the black, alike;
// - black and no streak: the largest of the others on black;
// - no black: the second largest attribute over the largest.
// Where black is the only background (`blackOnly`), a cell of black and
// streaks alone shows the largest on black, and the frame, banner or dots
// over streaks show on black; a cell of one attribute without black is all
// symbol.
PaletteCellPainter::EntryPair PaletteCellPainter::PickPair(
    const std::array<int, kAttributeCount>& count, bool blackOnly) {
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
  if (count[kBackgroundAttribute] == 0 && !blackOnly) {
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
    if (!blackOnly) pair.background = streaks[0];
    for (const int a : others) pair.foregroundAttributes |= bit(a);
  } else if (blackOnly) {
    pair.foreground = streaks[0];
    pair.foregroundAttributes = bit(streaks[0]);
  } else {
    pair.foreground = streaks[1];
    pair.background = streaks[0];
    pair.foregroundAttributes = bit(streaks[1]);
  }
  return pair;
}

// The pair of a cell that holds the frame, which runs unbroken along the
// picture's edge: the frame alone as the symbol (a dot or the end of a
// streak in such a cell gives way to its line, which a symbol of its shape
// keeps whole), over the largest streak, which takes the black; else over
// black; else over the largest of the rest. Where `blackOnly`, always over
// black. A cell of the frame alone is all frame.
PaletteCellPainter::EntryPair PaletteCellPainter::FramePair(
    const std::array<int, kAttributeCount>& count, bool blackOnly) {
  EntryPair pair;
  pair.foreground = kFrameAttribute;
  pair.foregroundAttributes = static_cast<std::uint16_t>(1U << kFrameAttribute);
  if (blackOnly) return pair;
  // The largest streak and the largest of the rest, the first among equals.
  int streak = -1;
  int other = -1;
  for (int a = 0; a < kAttributeCount; ++a) {
    if (a == kBackgroundAttribute || a == kFrameAttribute ||
        count[static_cast<std::size_t>(a)] == 0) {
      continue;
    }
    int& largest = IsRingAttribute(a) ? streak : other;
    if (largest < 0 ||
        count[static_cast<std::size_t>(a)] > count[static_cast<std::size_t>(largest)]) {
      largest = a;
    }
  }
  if (streak >= 0) {
    pair.background = streak;
  } else if (count[kBackgroundAttribute] == 0) {
    pair.background = other >= 0 ? other : kFrameAttribute;
  }
  return pair;
}

// How much of the cell each attribute has, for PickPair. The pair goes by
// the source pixels too: a streak that wins no working pixel of its own
// still lights the cell in its pass.
std::array<int, kAttributeCount> PaletteCellPainter::Weights(const Pixels& pixels,
                                                             std::size_t index,
                                                             const Block& attributes) const {
  std::array<int, kAttributeCount> count{};
  const SourceArea area = grid_.Under(index);
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* line = pixels.data() + static_cast<std::size_t>(y) * kScreenWidth;
    for (int x = area.x0; x < area.x1; ++x) ++count[line[x]];
  }
  for (const int a : attributes) count[static_cast<std::size_t>(a)] += kWorkingPixelWeight;
  return count;
}

// Which working pixels are the symbol's: those of the pair's foreground
// attributes. Where the cell holds black and one colour only, not the
// frame's, the colour may grow into the black around it, as in the cells
// of colours.
PaletteCellPainter::Block PaletteCellPainter::Lit(const Pixels& pixels, std::size_t index,
                                                  const Block& attributes,
                                                  const EntryPair& pair) const {
  const bool onlyOne = std::ranges::all_of(
      attributes, [&](int a) { return a == kBackgroundAttribute || a == pair.foreground; });
  // The frame is as thick as the working pixels it touches all along the
  // edge: grown, it would be thicker where its cells hold nothing else.
  const bool grows =
      onlyOne && pair.background == kBackgroundAttribute && pair.foreground != kFrameAttribute;
  const CellGrid::CellSpans spans = grid_.SpansOf(index);
  Block lit{};
  for (int wy = 0; wy < kWorkSize; ++wy) {
    const Span& down = spans.down[wy];
    for (int wx = 0; wx < kWorkSize; ++wx) {
      const auto at = static_cast<std::size_t>(wy * kWorkSize + wx);
      const int a = attributes[at];
      bool foreground = (pair.foregroundAttributes >> a & 1U) != 0;
      if (!foreground && a == kBackgroundAttribute && grows) {
        const Span& across = spans.across[wx];
        foreground = TopAttribute(pixels, kEntryRank,
                                  {across.grownFrom, across.grownTo, down.grownFrom,
                                   down.grownTo}) == pair.foreground;
      }
      lit[at] = foreground ? 1 : 0;
    }
  }
  // In a corner cell the frame's two lines meet.
  const auto corner = grid_.CornerQuadrants(index);
  if (corner && pair.foreground == kFrameAttribute) {
    for (std::size_t k = 0; k < corner->size(); ++k) lit[k] |= (*corner)[k] ? 1 : 0;
  }
  return lit;
}

// Works out every marked cell: a cell of one attribute is a space in its
// entry, the others go through libchafa, which draws each symbol from its
// lit working pixels.
void PaletteCellPainter::Resolve(const Display& display) {
  const Pixels& pixels = display.PixelBuffer();
  cells_.clear();
  pairs_.clear();
  lit_.clear();
  for (std::size_t i = 0; i < grid_.CellCount(); ++i) {
    if (!grid_.Marked(i)) continue;
    const Block attributes = grid_.WorkingAttributes(pixels, kEntryRank, i);
    const std::array<int, kAttributeCount> weights = Weights(pixels, i, attributes);
    const EntryPair pair =
        weights[kFrameAttribute] > 0 ? FramePair(weights, console_) : PickPair(weights, console_);
    if (pair.foreground == pair.background) {
      grid_.Want(i, TerminalCell{kSpace, Entry(pair.background), Entry(pair.background)});
      continue;
    }
    cells_.push_back(i);
    pairs_.push_back(pair);
    lit_.push_back(Lit(pixels, i, attributes, pair));
  }
  strips_.Make(
      cells_.size(),
      [&](std::size_t n, std::uint8_t* block, std::size_t stride) {
        const Block& lit = lit_[n];
        for (int wy = 0; wy < kWorkSize; ++wy) {
          std::uint8_t* line = block + static_cast<std::size_t>(wy) * stride;
          for (int wx = 0; wx < kWorkSize * 3; ++wx) {
            line[wx] = lit[static_cast<std::size_t>(wy * kWorkSize + wx / 3)] != 0 ? 0xFF : 0x00;
          }
        }
      },
      [&](std::size_t n, ChafaCanvas* canvas, int x, int y) {
        TerminalCell cell;
        cell.symbol = chafa_canvas_get_char_at(canvas, x, y);
        cell.foreground = Entry(pairs_[n].foreground);
        cell.background = Entry(pairs_[n].background);
        NormaliseCell(cell);
        grid_.Want(cells_[n], cell);
      });
}

}  // namespace corvantis
