// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/gif_writer.h"

#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>

#include "snapshot/error.h"

namespace corvantis {

namespace {

constexpr int kColourResolutionBits = 8;
constexpr int kBackgroundIndex = 0;
constexpr int kOpaque = NO_TRANSPARENT_COLOR;

// Where giflib's output goes: the caller's file, and whether a write fell
// short (giflib does not check the one of its closing byte).
struct GifSink {
  std::FILE* file;
  bool failed;
};

int WriteToSink(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  const std::size_t written = std::fwrite(bytes, 1, size, sink->file);
  if (written != size) sink->failed = true;
  return static_cast<int>(written);
}

[[noreturn]] void Fail(int error) {
  const char* reason = GifErrorString(error);
  throw SnapshotError(std::string("cannot write the GIF: ") +
                      (reason != nullptr ? reason : "unknown giflib error"));
}

struct ColourMapDeleter {
  void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using ColourMap = std::unique_ptr<ColorMapObject, ColourMapDeleter>;

ColourMap MakeColourMap(const RgbPalette& palette) {
  GifColorType colours[kAttributeCount];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = GifColorType{palette[i].red, palette[i].green, palette[i].blue};
  }
  ColourMap map(GifMakeMapObject(kAttributeCount, colours));
  if (!map) Fail(E_GIF_ERR_NOT_ENOUGH_MEM);
  return map;
}

// One GIF being encoded. Closing frees giflib's state even after an error.
class GifEncoder {
 public:
  explicit GifEncoder(std::FILE* file) : sink_{file, false} {
    int error = 0;
    gif_ = EGifOpen(&sink_, WriteToSink, &error);
    if (gif_ == nullptr) Fail(error);
    EGifSetGifVersion(gif_, true);
  }
  GifEncoder(const GifEncoder&) = delete;
  GifEncoder& operator=(const GifEncoder&) = delete;
  ~GifEncoder() {
    if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
  }

  void PutScreen(const RgbPalette& palette) {
    const ColourMap map = MakeColourMap(palette);
    Check(EGifPutScreenDesc(gif_, kScreenWidth, kScreenHeight, kColourResolutionBits,
                            kBackgroundIndex, map.get()));
  }

  // The application extension that makes viewers play the frames forever.
  void PutLoopForever() {
    static const GifByteType kApplication[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
    static const GifByteType kLoopCountZero[] = {1, 0, 0};
    Check(EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE));
    Check(EGifPutExtensionBlock(gif_, sizeof kApplication, kApplication));
    Check(EGifPutExtensionBlock(gif_, sizeof kLoopCountZero, kLoopCountZero));
    Check(EGifPutExtensionTrailer(gif_));
  }

  // A full-screen frame; `palette` null keeps the screen's colour table, and
  // pixels of `transparent` (when not kOpaque) show the frame before.
  void PutFrame(const std::uint8_t* pixels, const RgbPalette* palette, int transparent,
                int delayHundredths) {
    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSE_DO_NOT;
    control.UserInputFlag = false;
    control.DelayTime = delayHundredths;
    control.TransparentColor = transparent;
    GifByteType extension[4];
    const std::size_t length = EGifGCBToExtension(&control, extension);
    Check(EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension));

    ColourMap map;
    if (palette != nullptr) map = MakeColourMap(*palette);
    Check(EGifPutImageDesc(gif_, 0, 0, kScreenWidth, kScreenHeight, false, map.get()));
    // giflib masks the pixels of the row it is given in place, so it gets a
    // copy of each.
    std::array<GifPixelType, kScreenWidth> row{};
    for (int y = 0; y < kScreenHeight; ++y) {
      const std::uint8_t* first = pixels + static_cast<std::ptrdiff_t>(y) * kScreenWidth;
      std::copy(first, first + kScreenWidth, row.begin());
      Check(EGifPutLine(gif_, row.data(), kScreenWidth));
    }
  }

  void Close() {
    int error = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &error) == GIF_ERROR) Fail(error);
    if (sink_.failed) Fail(E_GIF_ERR_WRITE_FAILED);
  }

 private:
  void Check(int result) {
    if (result == GIF_ERROR) Fail(gif_->Error);
    if (sink_.failed) Fail(E_GIF_ERR_WRITE_FAILED);
  }

  GifSink sink_;
  GifFileType* gif_ = nullptr;
};

// An attribute no pixel of the picture has, to mark the pixels a frame
// leaves as they were; kOpaque when the picture uses all sixteen.
int UnusedAttribute(const Pixels& picture) {
  std::array<bool, kAttributeCount> used{};
  for (const std::uint8_t attribute : picture) used[attribute & 0x0FU] = true;
  for (int attribute = 0; attribute < kAttributeCount; ++attribute) {
    if (!used[static_cast<std::size_t>(attribute)]) return attribute;
  }
  return kOpaque;
}

// The picture with only the pixels whose colour differs between `before` and
// `after` kept; all others become `transparent`.
void KeepChangedPixels(const Pixels& picture, const RgbPalette& before, const RgbPalette& after,
                       int transparent, Pixels& changed) {
  std::array<bool, kAttributeCount> differs{};
  for (std::size_t i = 0; i < differs.size(); ++i) differs[i] = !(before[i] == after[i]);
  const auto unchanged = static_cast<std::uint8_t>(transparent);
  for (std::size_t i = 0; i < picture.size(); ++i) {
    changed[i] = differs[picture[i] & 0x0FU] ? picture[i] : unchanged;
  }
}

}  // namespace

void WriteGif(std::FILE* file, const Pixels& picture, const std::vector<RgbPalette>& framePalettes,
              int delayHundredths) {
  if (framePalettes.empty()) throw SnapshotError("cannot write the GIF: no frames");
  GifEncoder encoder(file);
  // The first frame is the whole picture in the screen's colours. Each later
  // one brings its own colour table but repaints only the pixels whose colour
  // it changes: the rest are transparent and show the frame before, which
  // makes the file less than a third of the size of whole frames. Looping
  // back to the whole first frame repaints everything, so the ring joins up
  // seamlessly.
  encoder.PutScreen(framePalettes.front());
  encoder.PutLoopForever();
  encoder.PutFrame(picture.data(), nullptr, kOpaque, delayHundredths);
  const int transparent = UnusedAttribute(picture);
  auto changed = std::make_unique<Pixels>();
  for (std::size_t i = 1; i < framePalettes.size(); ++i) {
    const std::uint8_t* pixels = picture.data();
    if (transparent != kOpaque) {
      KeepChangedPixels(picture, framePalettes[i - 1], framePalettes[i], transparent, *changed);
      pixels = changed->data();
    }
    encoder.PutFrame(pixels, &framePalettes[i], transparent, delayHundredths);
  }
  encoder.Close();
}

}  // namespace corvantis
