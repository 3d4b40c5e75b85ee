// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The PNG and GIF writers on their own: failing writes, and pictures that
// leave no attribute free for transparency.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "snapshot/error.h"
#include "snapshot/gif_writer.h"
#include "snapshot/png_writer.h"
#include "tests/snapshot/snapshot_files.h"

namespace corvantis::snapshot_test {
namespace {

RgbPalette Grey(std::uint8_t level) {
  RgbPalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    palette[i] = Rgb{static_cast<std::uint8_t>(i * 16), level, static_cast<std::uint8_t>(i)};
  }
  return palette;
}

// A picture of vertical stripes of every attribute from 0 to `last`.
std::unique_ptr<Pixels> Stripes(int last) {
  auto picture = std::make_unique<Pixels>();
  for (std::size_t i = 0; i < picture->size(); ++i) {
    const int x = static_cast<int>(i % kScreenWidth);
    (*picture)[i] = static_cast<std::uint8_t>(x % (last + 1));
  }
  return picture;
}

TEST(SnapshotWriters, AFullDiskIsReportedNotHidden) {
  std::FILE* probe = std::fopen("/dev/full", "wb");
  if (probe == nullptr) GTEST_SKIP() << "no /dev/full here";
  std::fclose(probe);
  const auto picture = Stripes(15);
  const struct {
    const char* name;
    std::function<void(std::FILE*)> write;
    const char* message;
  } cases[] = {
      {"PNG", [&](std::FILE* file) { WritePng(file, *picture, Grey(0)); }, "cannot write the PNG"},
      {"GIF",
       [&](std::FILE* file) {
         WriteGif(file, *picture, {Grey(0), Grey(9)}, 2);
       },
       "cannot write the GIF"},
  };
  for (const auto& c : cases) {
    std::FILE* file = std::fopen("/dev/full", "wb");
    ASSERT_NE(file, nullptr);
    // Unbuffered, so that the first write already meets the full disk.
    std::setvbuf(file, nullptr, _IONBF, 0);
    try {
      c.write(file);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const SnapshotError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos)
          << c.name << ": " << error.what();
    }
    std::fclose(file);
  }
}

TEST(SnapshotWriters, GifFramesRepaintExactlyWhatChangesWhateverAttributesThePictureUses) {
  const struct {
    const char* name;
    int lastAttribute;  // the picture uses 0 to this
    int transparent;    // what later frames must use for unchanged pixels
  } cases[] = {
      {"attributes 0 to 14: 15 is free", 14, 15},
      {"all sixteen: every frame is whole", 15, NO_TRANSPARENT_COLOR},
  };
  // The colours of attributes 3 and 12 change from frame to frame; the
  // last frame returns to the first one's colours.
  std::vector<RgbPalette> palettes(3, Grey(100));
  palettes[1][3] = Rgb{255, 255, 255};
  palettes[2][12] = Rgb{1, 2, 3};
  for (const auto& c : cases) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.Made());
    const std::string path = scratch / "stripes.gif";
    const auto picture = Stripes(c.lastAttribute);
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    WriteGif(file, *picture, palettes, 7);
    ASSERT_EQ(std::fclose(file), 0);

    const DecodedGif gif = ReadGifFile(path);
    ASSERT_EQ(gif.error, "") << c.name;
    ASSERT_EQ(gif.frames.size(), palettes.size()) << c.name;
    std::vector<Rgb> canvas(picture->size(), Rgb{9, 9, 9});
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
      const DecodedGif::Frame& frame = gif.frames[i];
      EXPECT_EQ(frame.delay, 7) << c.name;
      EXPECT_EQ(frame.transparent, i == 0 ? NO_TRANSPARENT_COLOR : c.transparent) << c.name;
      gif.Paint(frame, canvas);
      int unlike = 0;
      for (std::size_t p = 0; p < picture->size(); ++p) {
        if (!(canvas[p] == palettes[i][(*picture)[p]])) ++unlike;
      }
      EXPECT_EQ(unlike, 0) << c.name << ", frame " << i + 1;
    }
  }
}

}  // namespace
}  // namespace corvantis::snapshot_test
