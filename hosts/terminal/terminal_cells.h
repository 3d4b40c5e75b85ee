#pragma once

#include <chafa.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "platform/display.h"
#include "scene/picture_roles.h"

namespace corvantis {

// The picture in character cells, libchafa choosing each cell's symbol and
// two colours. A cell is worked out again only when a pixel under it or the
// colour of one of its attributes changed, and sent only when it then looks
// different from what the terminal shows: a palette step touches a few
// hundred cells, not the whole screen.
class CellPainter {
 public:
  using Cell = TerminalCell;

  // Colours as `depth` has them, written with `info`'s sequences; with
  // `firstEntry` 0 or more, each attribute a's colour is the terminal's
  // palette entry firstEntry + a instead (palette mode), whose colours the
  // caller sets.
  CellPainter(const PictureLayout& layout, ChafaTermInfo* info, ColourDepth depth,
              int firstEntry = -1);
  ~CellPainter();
  CellPainter(const CellPainter&) = delete;
  CellPainter& operator=(const CellPainter&) = delete;

  // Appends the cells that changed since the display showed `lastPixels`
  // (null: the same pixels as now) through `lastPalette`; after a cleared
  // screen (`full`), every cell.
  void Paint(const Display& display, const Pixels* lastPixels, const Palette& lastPalette,
             bool full, std::string& out);
  // What the terminal shows in the picture's cell (column, row).
  Cell Shown(int column, int row) const;

 private:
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
    TerminalCell cell;
  };

  std::size_t CellCount() const;
  std::size_t CellIndex(int column, int row) const;
  void SetUpCells();
  static void MapAxis(int work, int source, int cells, std::vector<Span>& spans,
                      std::vector<int>& firstCell, std::vector<int>& lastCell);

  // Change tracking.
  void ForgetCell(const Display& display, std::size_t index);
  void MarkChangedPixels(const Display& display, const Pixels& lastPixels);
  void MarkChangedColours(const Palette& palette, const Palette& lastPalette);
  std::array<PaletteValue, kAttributeCount> CellColours(std::size_t index,
                                                        const Palette& palette) const;
  bool OneColour(std::size_t index, const Palette& palette, PaletteValue& colour) const;
  void Remember(std::size_t index, const std::array<PaletteValue, kAttributeCount>& colours,
                const Cell& cell);

  // Cell painting.
  std::uint32_t Black();
  // The terminal's colour for 0xRRGGBB at this colour depth.
  std::uint32_t ColourNumber(std::uint32_t rgb);
  void Resolve(const Display& display);
  struct EntryPair {
    int foreground = kBackgroundAttribute;
    int background = kBackgroundAttribute;
    std::uint16_t foregroundAttributes = 0;
  };
  // From how many source pixels of the cell each attribute has.
  static EntryPair PickPair(const std::array<int, kAttributeCount>& count);
  void ResolveEntries(const Display& display);
  static int Brightest(const Pixels& pixels, const std::array<int, kAttributeCount>& brightness,
                       int x0, int x1, int y0, int y1);
  void WorkingBlock(const Display& display, const std::array<int, kAttributeCount>& brightness,
                    const std::array<std::uint32_t, kAttributeCount>& rgb, std::size_t index,
                    std::uint8_t* block, std::size_t stride) const;
  void RenderCells(const Display& display, const std::size_t* cells, std::size_t count);
  static void Normalise(Cell& cell);
  void Emit(std::string& out);

  PictureLayout layout_;
  int firstEntry_;
  ChafaCanvasConfig* cellConfig_ = nullptr;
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
  std::unordered_map<std::uint32_t, std::uint32_t> colourNumbers_;
  ColourWriter colours_;
};

}  // namespace corvantis
