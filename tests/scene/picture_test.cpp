// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "show/driver.h"
#include "tests/built_font.h"

namespace corvantis {
namespace {

// The finished picture, as the real program leaves it when the loop starts.
Pixels FinishedPicture() {
  MemoryConsole console;
  MemoryHost host;
  host.TypeAt(1, "Q");
  Pixels picture{};
  // Each refresh overwrites `picture`, so the buffer of the last one is returned. It has to be set
  // before RunShow, which drives the refreshes.
  host.onRefresh = [&](const Display& display, long) { picture = display.PixelBuffer(); };
  Machine machine(host);
  RunShow(machine, console);
  return picture;
}

// 64-bit FNV-1a: the byte goes in before the multiplication, and the product wraps modulo 2^64.
// The order of the bytes counts, so two pixels changing places alter the hash although the counts
// stay the same.
std::uint64_t Fnv1a(const std::uint8_t* data, std::size_t size) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (std::size_t i = 0; i < size; ++i) {
    hash ^= data[i];
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// What the picture is known to be: the hash of the whole attribute buffer,
// and for each attribute its pixel count and bounding box, so that a change
// says which attributes moved and where.
struct AttributeFigures {
  int count;
  // Inclusive bounds, in pixels.
  int left, top, right, bottom;
};
// Catches what the figures cannot, such as a dot that moves inside its attribute's bounding box.
constexpr std::uint64_t kPictureHash = 0xe75f696f0ef2be06ULL;
// Indexed by attribute, so the order of the rows matters. The counts add up to 307200, the 640 x
// 480 pixels of the screen. The frame's 8896 are all of 640 x 480 less the 632 x 472 inside it, so
// nothing covers any part of it.
constexpr std::array<AttributeFigures, kAttributeCount> kFigures = {{
    {264557, 4, 4, 635, 475},  // 0 background
    {2300, 4, 4, 635, 475},    // 1..10 streaks
    {2331, 4, 4, 635, 475},
    {2330, 4, 4, 635, 475},
    {2245, 4, 4, 635, 475},
    {2252, 4, 4, 635, 475},
    {2216, 4, 6, 635, 475},
    {2264, 4, 4, 635, 475},
    {2231, 4, 4, 635, 475},
    {2209, 4, 4, 635, 475},
    {2257, 4, 4, 635, 475},
    {0, 640, 480, -1, -1},  // 11, 12 unused
    {0, 640, 480, -1, -1},
    {8896, 0, 0, 639, 479},      // 13 frame
    {258, 6, 7, 635, 472},       // 14 backdrop dots
    {10854, 69, 197, 545, 259},  // 15 banner
}};

std::array<AttributeFigures, kAttributeCount> FiguresOf(const Pixels& picture) {
  std::array<AttributeFigures, kAttributeCount> figures{};
  // An empty box turned inside out, so that the first pixel found sets all four sides. An
  // attribute with no pixels keeps these values, as rows 11 and 12 of kFigures do.
  for (auto& f : figures) f = {0, kScreenWidth, kScreenHeight, -1, -1};
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      // The pixel itself is the index, so every value in the buffer has to be below
      // kAttributeCount.
      AttributeFigures& f = figures[picture[static_cast<std::size_t>(y * kScreenWidth + x)]];
      ++f.count;
      f.left = std::min(f.left, x);
      f.top = std::min(f.top, y);
      f.right = std::max(f.right, x);
      f.bottom = std::max(f.bottom, y);
    }
  }
  return figures;
}

TEST(Picture, IsTheKnownPictureToThePixel) {
  SKIP_UNLESS_DEFAULT_FONT();  // the banner's letters are the font's
  const Pixels picture = FinishedPicture();
  const auto figures = FiguresOf(picture);
  std::ostringstream changes;
  std::ostringstream table;
  for (int a = 0; a < kAttributeCount; ++a) {
    const AttributeFigures& got = figures[static_cast<std::size_t>(a)];
    const AttributeFigures& want = kFigures[static_cast<std::size_t>(a)];
    // Written in the form of a kFigures row, so that after an intended change the printed table
    // can replace the old one.
    table << "    {" << got.count << ", " << got.left << ", " << got.top << ", " << got.right
          << ", " << got.bottom << "},  // " << a << "\n";
    if (got.count != want.count || got.left != want.left || got.top != want.top ||
        got.right != want.right || got.bottom != want.bottom) {
      changes << "attribute " << a << ": " << got.count << " pixels in x " << got.left << ".."
              << got.right << ", y " << got.top << ".." << got.bottom << ", was " << want.count
              << " in x " << want.left << ".." << want.right << ", y " << want.top << ".."
              << want.bottom << "\n";
    }
  }
  const std::uint64_t hash = Fnv1a(picture.data(), picture.size());
  // Both checks are EXPECTs, so a changed picture reports its figures and its new hash in one run.
  EXPECT_EQ(changes.str(), "") << "now:\n" << table.str();
  EXPECT_EQ(hash, kPictureHash) << std::hex << "0x" << hash;
}

TEST(Picture, TheScratchCellLeavesABlackBlockInsideTheFrame) {
  const Pixels picture = FinishedPicture();
  for (int y = 0; y < 16; ++y) {
    for (int x = 8; x < 16; ++x) {
      // The cell is columns 8..15 of rows 0..15; the frame lies over its top four rows, which
      // leaves 8 x 12 pixels of attribute 0.
      EXPECT_EQ(picture[static_cast<std::size_t>(y * kScreenWidth + x)], y < 4 ? 13 : 0)
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace corvantis
