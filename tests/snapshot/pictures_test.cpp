// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The two files the real tool writes, read back with libpng and giflib.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "platform/palette_colours.h"
#include "scene/picture_roles.h"
#include "tests/snapshot/snapshot_files.h"

namespace corvantis::snapshot_test {
namespace {

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};

// The palette when the cycling loop starts, worked out by hand: the table's
// eight entries over the graphics mode's standard colours, every 6-bit
// component v written as (v << 2) | (v >> 4).
const RgbPalette kLoopStartColours = {{
    {0, 0, 0},        // 0: table (0, 0, 0)
    {243, 243, 243},  // 1: table (60, 60, 60)
    {121, 121, 121},  // 2: table (30, 30, 30)
    {162, 162, 162},  // 3: table (40, 40, 40)
    {0, 162, 0},      // 4: table (0, 40, 0)
    {170, 0, 170},    // 5..12: the standard colours
    {170, 85, 0},
    {170, 170, 170},
    {85, 85, 85},
    {85, 85, 255},
    {85, 255, 85},
    {85, 255, 255},
    {255, 85, 85},
    {231, 40, 40},    // 13: table (57, 10, 10)
    {207, 207, 207},  // 14: table (51, 51, 51)
    {101, 101, 243},  // 15: table (25, 25, 60)
}};

// Runs the tool once for the whole suite and reads both files back.
class SnapshotFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<ScratchFolder>();
    picture_ = FinishedPicture();
    pngPixels_ = std::make_unique<Pixels>();
    ASSERT_TRUE(folder_->Made());
    run_ = std::make_unique<ToolRun>(RunTool({folder_->Path()}));
    png_ = std::make_unique<DecodedPng>(ReadPngFile(*folder_ / "corvantis.png", *pngPixels_));
    gif_ = std::make_unique<DecodedGif>(ReadGifFile(*folder_ / "corvantis.gif"));
  }
  static void TearDownTestSuite() {
    gif_.reset();
    png_.reset();
    run_.reset();
    pngPixels_.reset();
    picture_.reset();
    folder_.reset();
  }

  void SetUp() override {
    ASSERT_FALSE(run_->timedOut);
    ASSERT_EQ(run_->status, 0) << run_->err;
  }

  static std::unique_ptr<ScratchFolder> folder_;
  static std::unique_ptr<Pixels> picture_;
  static std::unique_ptr<ToolRun> run_;
  static std::unique_ptr<Pixels> pngPixels_;
  static std::unique_ptr<DecodedPng> png_;
  static std::unique_ptr<DecodedGif> gif_;
};

std::unique_ptr<ScratchFolder> SnapshotFiles::folder_;
std::unique_ptr<Pixels> SnapshotFiles::picture_;
std::unique_ptr<ToolRun> SnapshotFiles::run_;
std::unique_ptr<Pixels> SnapshotFiles::pngPixels_;
std::unique_ptr<DecodedPng> SnapshotFiles::png_;
std::unique_ptr<DecodedGif> SnapshotFiles::gif_;

// The one cycled attribute a frame's colour table shows white while the
// other nine are black; 0 when the frame is not like that.
int LitAttribute(const std::vector<Rgb>& colours) {
  if (colours.size() < kAttributeCount) return 0;
  int lit = 0;
  for (int attribute = kFirstRingAttribute; attribute <= kLastRingAttribute; ++attribute) {
    const Rgb colour = colours[static_cast<std::size_t>(attribute)];
    if (colour == kWhite) {
      if (lit != 0) return 0;
      lit = attribute;
    } else if (!(colour == kBlack)) {
      return 0;
    }
  }
  return lit;
}

// How many pixels of `canvas` differ from the picture in `colours`.
int PixelsUnlike(const std::vector<Rgb>& canvas, const Pixels& picture,
                 const std::vector<Rgb>& colours) {
  int unlike = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (!(canvas[i] == colours[picture[i]])) ++unlike;
  }
  return unlike;
}

TEST_F(SnapshotFiles, BothFilesAndNothingElseAreLeftInTheFolder) {
  EXPECT_EQ(Entries(folder_->Path()), (std::vector<std::string>{"corvantis.gif", "corvantis.png"}));
  EXPECT_EQ(run_->out, "");
  EXPECT_EQ(run_->err, "");
}

TEST_F(SnapshotFiles, ThePngIsTheFinishedPictureInEightBitIndexedColour) {
  ASSERT_TRUE(png_->read) << png_->error;
  EXPECT_EQ(png_->width, static_cast<png_uint_32>(kScreenWidth));
  EXPECT_EQ(png_->height, static_cast<png_uint_32>(kScreenHeight));
  EXPECT_EQ(png_->bitDepth, 8);
  EXPECT_EQ(png_->colourType, PNG_COLOR_TYPE_PALETTE);
  ASSERT_TRUE(png_->pixelsRead);
  // The pixel values are the attributes, pixel for pixel.
  EXPECT_TRUE(*pngPixels_ == *picture_);
}

TEST_F(SnapshotFiles, ThePngPaletteIsTheOneTheCyclingStartsFrom) {
  ASSERT_EQ(png_->paletteEntries, kAttributeCount);
  for (int i = 0; i < kAttributeCount; ++i) {
    const png_color entry = png_->palette[i];
    EXPECT_EQ((Rgb{entry.red, entry.green, entry.blue}),
              kLoopStartColours[static_cast<std::size_t>(i)])
        << "entry " << i;
  }
}

TEST_F(SnapshotFiles, TheGifIsTenWholeScreenFramesOfTheFinishedPicture) {
  ASSERT_EQ(gif_->error, "");
  EXPECT_EQ(gif_->width, kScreenWidth);
  EXPECT_EQ(gif_->height, kScreenHeight);
  ASSERT_EQ(gif_->frames.size(), static_cast<std::size_t>(kRingLength));
  for (std::size_t i = 0; i < gif_->frames.size(); ++i) {
    const DecodedGif::Frame& frame = gif_->frames[i];
    EXPECT_EQ(frame.left, 0) << "frame " << i + 1;
    EXPECT_EQ(frame.top, 0) << "frame " << i + 1;
    EXPECT_EQ(frame.width, kScreenWidth) << "frame " << i + 1;
    EXPECT_EQ(frame.height, kScreenHeight) << "frame " << i + 1;
    EXPECT_FALSE(frame.interlaced) << "frame " << i + 1;
    ASSERT_EQ(frame.raster.size(), picture_->size());
    // Every pixel a frame paints carries its attribute.
    int wrong = 0;
    for (std::size_t p = 0; p < picture_->size(); ++p) {
      const int index = frame.raster[p];
      if (index != frame.transparent && index != (*picture_)[p]) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << "frame " << i + 1;
  }
  // The first frame paints every pixel.
  EXPECT_EQ(gif_->frames[0].transparent, NO_TRANSPARENT_COLOR);
}

TEST_F(SnapshotFiles, EachFrameLightsTheNextAttributeOfTheRingAndTheLastLeadsToTheFirst) {
  ASSERT_EQ(gif_->frames.size(), static_cast<std::size_t>(kRingLength));
  std::vector<int> lit;
  for (const DecodedGif::Frame& frame : gif_->frames) {
    lit.push_back(LitAttribute(frame.colours));
    ASSERT_EQ(frame.colours.size(), static_cast<std::size_t>(kAttributeCount));
    for (const int other : {0, 11, 12, 13, 14, 15}) {
      EXPECT_EQ(frame.colours[static_cast<std::size_t>(other)],
                kLoopStartColours[static_cast<std::size_t>(other)])
          << "attribute " << other;
    }
  }
  // The tenth pass of the loop lights attribute 1.
  EXPECT_EQ(lit.front(), kFirstRingAttribute);
  for (std::size_t i = 0; i < lit.size(); ++i) {
    const int next = lit[(i + 1) % lit.size()];
    EXPECT_EQ(next, lit[i] % kRingLength + 1) << "frame " << i + 1 << " to the next";
  }
}

TEST_F(SnapshotFiles, AViewerShowsThePictureUnderEachFramesColoursRoundAndRound) {
  ASSERT_EQ(gif_->frames.size(), static_cast<std::size_t>(kRingLength));
  std::vector<Rgb> canvas(picture_->size(), Rgb{1, 2, 3});
  // Twice round: the first frame after the last must put the picture right.
  for (int round = 1; round <= 2; ++round) {
    for (std::size_t i = 0; i < gif_->frames.size(); ++i) {
      const DecodedGif::Frame& frame = gif_->frames[i];
      gif_->Paint(frame, canvas);
      EXPECT_EQ(PixelsUnlike(canvas, *picture_, frame.colours), 0)
          << "round " << round << ", frame " << i + 1;
    }
  }
}

TEST_F(SnapshotFiles, TheGifLoopsForeverAtTwoHundredthsOfASecondAFrame) {
  EXPECT_EQ(gif_->loopCount, 0);
  ASSERT_FALSE(gif_->frames.empty());
  for (std::size_t i = 0; i < gif_->frames.size(); ++i) {
    EXPECT_EQ(gif_->frames[i].delay, 2) << "frame " << i + 1;
    EXPECT_EQ(gif_->frames[i].disposal, DISPOSE_DO_NOT) << "frame " << i + 1;
  }
}

}  // namespace
}  // namespace corvantis::snapshot_test
