// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/picture/picture_damage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "platform/display.h"
#include "tests/hosts/refreshing_events.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// Tests how changes to the picture become the rectangles a window has to send. The first part
// marks tiles by kind and checks how DamageTiles groups them; the second checks how CoverRuns
// joins runs of pixels under a slack and a limit on their number. The last part drives
// PictureUpdater, which keeps a scaled copy up to date, through drawing and palette steps,
// comparing the copy with a full conversion. Hand-worked cases give exact rectangles, while
// pseudo-random strokes are checked against a separate record of what was marked.
constexpr int kTile = 32;

// ---- Tiles into rectangles ------------------------------------------------------

// Which tiles of `tiles` the rectangles cover, exactly once each.
std::vector<int> Coverage(const DamageTiles& tiles, const std::vector<Rect>& rects) {
  const Rect& area = tiles.Area();
  // Rounded up, so that a partial tile at the right or bottom edge counts: a width of 167 gives
  // (167 + 31) / 32 = 6 columns.
  const int columns = (area.width + kTile - 1) / kTile;
  const int rows = (area.height + kTile - 1) / kTile;
  std::vector<int> covered(static_cast<std::size_t>(columns * rows), 0);
  for (const Rect& r : rects) {
    EXPECT_GE(r.x, area.x);
    EXPECT_GE(r.y, area.y);
    EXPECT_LE(r.x + r.width, area.x + area.width);
    EXPECT_LE(r.y + r.height, area.y + area.height);
    // Stepping a whole tile from the rectangle's own corner meets each of its tiles once, given
    // that the rectangle starts on a tile boundary counted from the area's corner. Tiles are
    // counted rather than flagged, so that overlapping rectangles show as 2.
    for (int y = r.y; y < r.y + r.height; y += kTile) {
      for (int x = r.x; x < r.x + r.width; x += kTile) {
        ++covered[static_cast<std::size_t>((y - area.y) / kTile * columns + (x - area.x) / kTile)];
      }
    }
  }
  return covered;
}

// The marks all go in under one kind, and the expected rectangles must be listed by y and then x,
// the order the result is sorted into before comparing.
struct TilesCase {
  const char* name;
  std::vector<Rect> marks;
  std::vector<Rect> expected;
};

TEST(DamageTiles, GroupsTilesSideBySideAndAlikeBelowIntoRectangles) {
  // An area whose edges are not on tile boundaries, as a letterboxed picture's.
  const Rect area{10, 20, 5 * kTile + 7, 4 * kTile + 3};
  // Tiles count from the area's corner, not the surface's: the pixel at offset 40 lies in column
  // 40 / 32 = 1, and the column mark covering offsets 1 to 96 reaches row 96 / 32 = 3, so four
  // tiles.
  const int x0 = area.x;
  const int y0 = area.y;
  const TilesCase cases[] = {
      {"one pixel: its tile", {{x0 + 40, y0 + 3, 1, 1}}, {{x0 + kTile, y0, kTile, kTile}}},
      {"a row across two tiles", {{x0 + 5, y0 + 5, kTile, 2}}, {{x0, y0, 2 * kTile, kTile}}},
      {"a column", {{x0 + 1, y0 + 1, 1, 3 * kTile}}, {{x0, y0, kTile, 4 * kTile}}},
      {"the last partial tiles are clipped to the area",
       {{x0 + 5 * kTile + 2, y0 + 4 * kTile + 1, 100, 100}},
       {{x0 + 5 * kTile, y0 + 4 * kTile, 7, 3}}},
      {"an L: the foot is a rectangle of its own",
       {{x0, y0, 1, 2 * kTile}, {x0, y0 + 2 * kTile, 3 * kTile, 1}},
       {{x0, y0, kTile, 2 * kTile}, {x0, y0 + 2 * kTile, 3 * kTile, kTile}}},
      {"two runs in one row stay apart",
       {{x0, y0, 1, 1}, {x0 + 2 * kTile, y0, 1, 1}},
       {{x0, y0, kTile, kTile}, {x0 + 2 * kTile, y0, kTile, kTile}}},
      {"outside the area: nothing", {{0, 0, 5, 5}, {x0 + 1000, y0, 5, 5}}, {}},
  };
  for (const TilesCase& c : cases) {
    SCOPED_TRACE(c.name);
    DamageTiles tiles;
    tiles.SetArea(area, kTile, kTile);
    for (const Rect& mark : c.marks) tiles.Mark(mark, 0x4);
    tiles.Mark({x0 + 4 * kTile, y0 + 3 * kTile, 1, 1}, 0x1);  // another kind, never asked for
    // A tile is wanted when it has a kind in common with the mask. 0x2 was never marked and must
    // add nothing, and the tile marked 0x1 must stay out.
    std::vector<Rect> got = tiles.Rectangles(0x4 | 0x2);
    // Sorted because the test does not hold DamageTiles to an order of its rectangles.
    std::sort(got.begin(), got.end(),
              [](const Rect& a, const Rect& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
    EXPECT_EQ(got, c.expected);
  }
}

TEST(DamageTiles, RectanglesCoverExactlyTheMarkedTilesOnceEach) {
  // A fixed seed, so that each run of the test draws the same strokes and a failure can be
  // repeated.
  std::mt19937 random(7);
  DamageTiles tiles;
  // 80 x 60 whole tiles, starting 64 pixels in from the left, so that mixing up surface and area
  // coordinates would shift the result by two columns.
  const Rect area{64, 0, 2560, 1920};
  tiles.SetArea(area, kTile, kTile);
  std::vector<bool> marked(static_cast<std::size_t>(80 * 60), false);
  for (int i = 0; i < 3000; ++i) {
    // Short strokes, as the picture's streaks are.
    const int x = static_cast<int>(random() % 2560);
    const int y = static_cast<int>(random() % 1920);
    const Rect stroke{area.x + x, y, 1 + static_cast<int>(random() % 40), 4};
    // The kinds take turns as 0x1, 0x2 and 0x4.
    tiles.Mark(stroke, static_cast<std::uint16_t>(1U << (i % 3)));
    // Strokes of kind 0x4 are not asked for below, so they are left out of the record. A tile they
    // share with another kind is still expected through that other stroke.
    if (i % 3 == 2) continue;
    // Both loops run to the tile of the stroke's last pixel, held inside the area since a stroke
    // may stick out of it. A stroke at y = 30 covers rows 30 to 33 and so tile rows 0 and 1.
    for (int ty = y / kTile; ty <= std::min(y + 3, 1919) / kTile; ++ty) {
      for (int tx = x / kTile; tx <= std::min(x + stroke.width - 1, 2559) / kTile; ++tx) {
        marked[static_cast<std::size_t>(ty * 80 + tx)] = true;
      }
    }
  }
  const std::vector<Rect> rects = tiles.Rectangles(0x3);
  const std::vector<int> covered = Coverage(tiles, rects);
  int marks = 0;
  for (std::size_t i = 0; i < covered.size(); ++i) {
    // A count of 0 on a marked tile is lost damage, and 2 is a tile sent twice.
    ASSERT_EQ(covered[i], marked[i] ? 1 : 0) << "tile " << i;
    marks += marked[i] ? 1 : 0;
  }
  // Grouped: fewer rectangles than tiles.
  EXPECT_LT(rects.size() * 2, static_cast<std::size_t>(marks));
}

// ---- Runs into rectangles ----------------------------------------------------------

struct CoverCase {
  const char* name;
  std::vector<Rect> runs;
  RunCover cover;
  std::vector<Rect> expected;
};

TEST(CoverRuns, JoinsRunsThatTouchWhileTheyStayCloseThenTheNearestDownToTheMost) {
  // With a slack of 4, four diagonal pixels fill a 4 x 4 square of 16 = 4 * 4 pixels, just
  // allowed. A fifth would need 25 where 5 * 4 = 20 is the most, so a new square starts.
  std::vector<Rect> diagonal;
  for (int i = 0; i < 16; ++i) diagonal.push_back({i, i, 1, 1});
  // The cover is given as slack, then most. In the two "keeps them apart" cases a slack of 8 would
  // have room for the join (7 pixels against 4 * 8 = 32), so it is the missing contact that
  // prevents it. In the last case three runs must become two: joining the near pair adds only 10 -
  // 8 = 2 pixels, far less than any join with the distant one.
  const CoverCase cases[] = {
      {"no runs: nothing", {}, {4, 10}, {}},
      {"a column of runs: one rectangle",
       {{5, 0, 2, 1}, {5, 1, 2, 1}, {5, 2, 2, 1}},
       {1, 10},
       {{5, 0, 2, 3}}},
      {"side by side in a row", {{0, 0, 3, 1}, {3, 0, 2, 1}}, {1, 10}, {{0, 0, 5, 1}}},
      {"a gap in the row keeps them apart",
       {{0, 0, 2, 1}, {5, 0, 2, 1}},
       {8, 10},
       {{0, 0, 2, 1}, {5, 0, 2, 1}}},
      {"a row between keeps them apart",
       {{0, 0, 2, 1}, {0, 2, 2, 1}},
       {8, 10},
       {{0, 0, 2, 1}, {0, 2, 2, 1}}},
      {"a diagonal: squares of at most the slack times their pixels",
       diagonal,
       {4, 10},
       {{0, 0, 4, 4}, {4, 4, 4, 4}, {8, 8, 4, 4}, {12, 12, 4, 4}}},
      {"too many: the two that grow least joined first",
       {{0, 0, 2, 2}, {3, 0, 2, 2}, {100, 100, 2, 2}},
       {8, 2},
       {{0, 0, 5, 2}, {100, 100, 2, 2}}},
  };
  for (const CoverCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Rect> got = CoverRuns(c.runs, c.cover);
    std::sort(got.begin(), got.end(),
              [](const Rect& a, const Rect& b) { return std::tie(a.y, a.x) < std::tie(b.y, b.x); });
    EXPECT_EQ(got, c.expected);
  }
}

TEST(CoverRuns, CoversEveryRunWithinTheSlackOrTheMost) {
  // Short strokes in every direction, as the picture's streaks are, each
  // row's runs left to right.
  std::mt19937 random(11);
  constexpr int kWidth = 400;
  constexpr int kHeight = 300;
  std::vector<std::vector<bool>> marked(kHeight, std::vector<bool>(kWidth, false));
  for (int stroke = 0; stroke < 60; ++stroke) {
    const int x = static_cast<int>(random() % kWidth);
    const int y = static_cast<int>(random() % kHeight);
    // A slant of -3 to 3 pixels a row. Beyond 1 either way the steps of a stroke no longer touch,
    // not even at the corners.
    const int dx = static_cast<int>(random() % 7) - 3;
    for (int step = 0; step < 20 && y + step < kHeight; ++step) {
      const int at = std::clamp(x + dx * step, 0, kWidth - 1);
      marked[static_cast<std::size_t>(y + step)][static_cast<std::size_t>(at)] = true;
    }
  }
  std::vector<Rect> runs;
  // The marked pixels, each counted once however many strokes cross it, since the runs are cut
  // from the finished bitmap.
  long pixels = 0;
  for (int y = 0; y < kHeight; ++y) {
    const std::vector<bool>& row = marked[static_cast<std::size_t>(y)];
    for (int x = 0; x < kWidth;) {
      if (!row[static_cast<std::size_t>(x)]) {
        ++x;
        continue;
      }
      // The run reaches as far as the marks do, so two runs of one row never touch each other.
      const int first = x;
      while (x < kWidth && row[static_cast<std::size_t>(x)]) ++x;
      runs.push_back({first, y, x - first, 1});
      pixels += x - first;
    }
  }
  // At most 60 * 20 = 1200 pixels are marked, so a limit of 100000 is out of reach and the slack
  // alone decides. The limit of 40 is there to force further joins.
  for (const RunCover cover : {RunCover{1, 100000}, RunCover{4, 100000}, RunCover{8, 40}}) {
    SCOPED_TRACE("slack " + std::to_string(cover.slack) + ", most " + std::to_string(cover.most));
    const std::vector<Rect> rects = CoverRuns(runs, cover);
    EXPECT_LE(rects.size(), std::min(cover.most, runs.size()));
    long area = 0;
    for (const Rect& r : rects) area += static_cast<long>(r.width) * r.height;
    // Once the limit is reached, joins may have gone past the slack, so the area is bounded only
    // below it. With a slack of 1 the rectangles may hold no unmarked pixel at all.
    if (rects.size() < cover.most) {
      EXPECT_LE(area, pixels * cover.slack);
    }
    for (const Rect& run : runs) {
      // The intersection equals the run only if a single rectangle holds all of it; a run split
      // over two rectangles would fail.
      const bool inside = std::any_of(rects.begin(), rects.end(),
                                      [&](const Rect& r) { return Intersection(r, run) == run; });
      ASSERT_TRUE(inside) << "run at " << run.x << "," << run.y << " uncovered";
    }
  }
}

// ---- The picture kept up to date -------------------------------------------------

PixelLookup LookupOf(const Display& display) {
  // Without the mark, a black pixel would equal the 0 that the buffers start with, and a black
  // pixel left unwritten would pass for a converted one.
  PixelLookup lookup = XrgbLookup(display.CurrentPalette());
  // Marked as ours, so that a pixel never written shows.
  for (std::uint32_t& pixel : lookup) pixel |= 0xFF000000U;
  return lookup;
}

struct UpdaterCase {
  const char* name;
  int surfaceWidth;
  int surfaceHeight;
  int drawnPerRefresh;
  // The most of the picture a palette step may send: tiles are of a fixed
  // size on the screen, so a larger picture sends a smaller share of itself.
  double mostSent;
  // Runs joined instead of tiles, where set.
  std::optional<RunCover> cover = std::nullopt;
};

void PrintTo(const UpdaterCase& c, std::ostream* out) {
  *out << c.name << " (" << c.surfaceWidth << "x" << c.surfaceHeight << ")";
}

class PictureUpdaterTest : public testing::TestWithParam<UpdaterCase> {};

// After every update, through the build-up and many palette steps, the copy
// equals the whole picture converted afresh, and every pixel that changed in
// it lies in a rectangle the update named. Once the picture stands still, a
// palette step names far less than the picture.
TEST_P(PictureUpdaterTest, CopyMatchesAFreshConversionAndChangesLieInTheNamedRectangles) {
  const UpdaterCase& c = GetParam();
  // The part of the surface the picture takes. The buffers cover the whole surface, so a write
  // into the border around it is caught too.
  const Rect fit = FitPicture(c.surfaceWidth, c.surfaceHeight);
  const auto width = static_cast<std::size_t>(c.surfaceWidth);
  const auto size = width * static_cast<std::size_t>(c.surfaceHeight);
  std::vector<std::uint32_t> copy(size, 0);
  std::vector<std::uint32_t> before(size, 0);
  std::vector<std::uint32_t> fresh(size, 0);
  PictureUpdater updater = c.cover ? PictureUpdater(*c.cover) : PictureUpdater();
  updater.SetTarget(fit);
  PictureScaler scaler;
  scaler.SetTarget(fit);

  // Declared before the display, which keeps a pointer to it, so that it is destroyed after the
  // display.
  RefreshingEvents events(c.drawnPerRefresh);
  Display display(&events);
  int updates = 0;
  long namedArea = 0;
  std::size_t rects = 0;
  // One refresh and its checks, on state shared by reference with the test body. The old copy is
  // saved first, since Update writes over it. A failing ASSERT leaves only this lambda, not the
  // test, so later updates still run.
  const auto update = [&] {
    before = copy;
    const std::vector<Rect>& named =
        updater.Update(display, LookupOf(display), copy.data(), c.surfaceWidth);
    rects = named.size();
    ++updates;
    // A mask over the whole surface, while namedArea adds up the rectangles, counting any overlap
    // twice as it would be sent twice.
    std::vector<bool> inside(size, false);
    namedArea = 0;
    for (const Rect& r : named) {
      namedArea += static_cast<long>(r.width) * r.height;
      for (int y = r.y; y < r.y + r.height; ++y) {
        for (int x = r.x; x < r.x + r.width; ++x) {
          inside[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)] = true;
        }
      }
    }
    std::fill(fresh.begin(), fresh.end(), 0U);
    scaler.Draw(display.PixelBuffer(), LookupOf(display), fresh.data(), c.surfaceWidth);
    // The first check finds changes that were missed, the second changes that were made but not
    // named. A named pixel that did not change is allowed; the limit on the area below keeps that
    // in bounds.
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(copy[i], fresh[i])
          << "update " << updates << " pixel " << i % width << "," << i / width;
      ASSERT_TRUE(copy[i] == before[i] || inside[i])
          << "update " << updates << ": changed pixel outside the named rectangles";
    }
  };
  events.refresh = update;
  DrawFinishedPicture(display);
  ASSERT_GT(updates, 3) << "the build-up was not refreshed along the way";
  // Detached so that drawing no longer updates by itself; the call after it takes in whatever was
  // drawn since the last refresh.
  events.refresh = nullptr;
  update();

  int lit = kFirstRingAttribute;
  for (int step = 0; step < 25; ++step) {
    StepPaletteRing(display, lit);
    update();
    // Only colours changed since the last update, so the updater must have taken its route for
    // palette changes, not the one for new pixels.
    EXPECT_EQ(updater.LastKind(), PictureUpdater::Kind::kAttributes);
    EXPECT_LE(static_cast<double>(namedArea),
              c.mostSent * static_cast<double>(fit.width) * fit.height)
        << "a palette step sent too much of the picture";
    if (c.cover) {
      EXPECT_LE(rects, c.cover->most);
    }
  }
  // Nothing new: nothing converted, nothing named.
  EXPECT_TRUE(updater.Update(display, LookupOf(display), copy.data(), c.surfaceWidth).empty());
  // Pixels again after the cycling, with a colour change at the same time.
  display.DrawLine(10, 10, 30, 12, 3);
  // The colour changed is that of the line just drawn, so the pixels and the palette entry they
  // use are both new in one update. The change after it is to the palette alone and must be seen
  // as such again.
  display.SetPaletteEntry(3, MakePaletteValue(1, 2, 3));
  update();
  display.SetPaletteEntry(3, MakePaletteValue(4, 5, 6));
  update();
  EXPECT_EQ(updater.LastKind(), PictureUpdater::Kind::kAttributes);
}

// A limit of 1.0 only forbids sending more than the whole picture. The runs cases allow a slack of
// 8 and at most 128 rectangles.
INSTANTIATE_TEST_SUITE_P(
    Surfaces, PictureUpdaterTest,
    testing::Values(UpdaterCase{"exact", 640, 480, 500, 1.0},
                    UpdaterCase{"twice_letterboxed", 1300, 1000, 1500, 0.6},
                    UpdaterCase{"shrunk", 500, 400, 1500, 1.0},
                    UpdaterCase{"four_times", 2600, 1930, 3000, 0.3},
                    // Runs: a share of the picture that does not
                    // grow with it.
                    UpdaterCase{"runs_twice", 1300, 1000, 1500, 0.4, RunCover{8, 128}},
                    UpdaterCase{"runs_four_times", 2600, 1930, 3000, 0.4, RunCover{8, 128}}),
    [](const testing::TestParamInfo<UpdaterCase>& param) { return std::string(param.param.name); });

TEST(PictureUpdater, ReportsAChangeOfPaletteOrPixelsOnlyOnce) {
  Display display;
  display.SetGraphicsMode();
  display.PlotPixel(100, 100, 3);
  std::vector<std::uint32_t> copy(static_cast<std::size_t>(kScreenWidth) * kScreenHeight);
  PictureUpdater updater;
  updater.SetTarget({0, 0, kScreenWidth, kScreenHeight});
  // Returns how many rectangles were named. Each change below is followed by a second call that
  // must give 0, showing that the first one used the change up.
  const auto update = [&] {
    return updater.Update(display, XrgbLookup(display.CurrentPalette()), copy.data(), kScreenWidth)
        .size();
  };
  EXPECT_NE(update(), 0U) << "nothing shown yet";
  EXPECT_EQ(update(), 0U);

  display.SetPaletteEntry(3, MakePaletteValue(1, 2, 3));
  EXPECT_NE(update(), 0U) << "palette";
  EXPECT_EQ(update(), 0U);

  // Only attribute 3 has been plotted on the screen so far, so a new colour for 5 alters no pixel
  // and there is nothing to name.
  display.SetPaletteEntry(5, MakePaletteValue(1, 2, 3));
  EXPECT_EQ(update(), 0U) << "the colour of an attribute no pixel has";

  // The bottom right corner, which a scan ending one row or column early would miss.
  display.PlotPixel(639, 479, 9);
  EXPECT_NE(update(), 0U) << "last pixel";
  EXPECT_EQ(update(), 0U);

  // Both kinds of change before one update: the empty update after it shows that neither is left
  // over to be reported later.
  display.SetPaletteEntry(3, MakePaletteValue(4, 5, 6));
  display.PlotPixel(0, 0, 2);
  EXPECT_NE(update(), 0U) << "both";
  EXPECT_EQ(update(), 0U);

  // Neither the display nor the copy has changed here, so a rectangle can only come from the
  // updater having dropped its record of what was shown.
  updater.Forget();
  EXPECT_NE(update(), 0U) << "forgotten";
}

}  // namespace
}  // namespace corvantis
