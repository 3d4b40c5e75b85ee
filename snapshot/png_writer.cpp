// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

#include "snapshot/error.h"

namespace corvantis {

namespace {

constexpr int kPngCompressionLevel = 9;

// Where libpng's error message goes before it jumps back. Plain data only:
// the jump skips every frame between the error and EncodePng.
struct PngErrorState {
  char message[256];
};

void CopyMessage(PngErrorState* state, const char* message) {
  std::strncpy(state->message, message, sizeof state->message - 1);
  state->message[sizeof state->message - 1] = '\0';
}

void OnPngError(png_structp png, png_const_charp message) {
  CopyMessage(static_cast<PngErrorState*>(png_get_error_ptr(png)), message);
  png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// What EncodePng writes: 8 bits a sample, `palette` for an indexed picture
// (nullptr for RGBA), rows of `rowBytes` each.
struct PngLayout {
  int width;
  int height;
  int colourType;
  const png_color* palette;
  std::size_t rowBytes;
};

// All of libpng's work, in C style: libpng reports errors by longjmp back to
// the setjmp here, so no object with a destructor may live in this frame or
// in any frame the jump could skip. Returns false with `state->message` set.
bool EncodePng(std::FILE* file, const std::uint8_t* pixels, const PngLayout* layout,
               PngErrorState* state) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
  if (png == nullptr) {
    CopyMessage(state, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    CopyMessage(state, "out of memory");
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(layout->width),
               static_cast<png_uint_32>(layout->height), 8, layout->colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (layout->palette != nullptr) {
    png_set_PLTE(png, info, layout->palette, kAttributeCount);
    // Filters do not help indexed pictures.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  }
  // The strongest deflate level keeps the file small at no noticeable cost
  // for one picture.
  png_set_compression_level(png, kPngCompressionLevel);
  png_write_info(png, info);
  for (int y = 0; y < layout->height; ++y) {
    png_write_row(png, pixels + static_cast<std::size_t>(y) * layout->rowBytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

void WritePng(std::FILE* file, const Pixels& picture, const RgbPalette& palette) {
  png_color colours[kAttributeCount];
  for (std::size_t i = 0; i < palette.size(); ++i) {
    colours[i] = png_color{palette[i].red, palette[i].green, palette[i].blue};
  }
  PngErrorState state{};
  const PngLayout layout{kScreenWidth, kScreenHeight, PNG_COLOR_TYPE_PALETTE, colours,
                         kScreenWidth};
  if (!EncodePng(file, picture.data(), &layout, &state)) {
    throw SnapshotError(std::string("cannot write the PNG: ") + state.message);
  }
}

void WriteIconPng(std::FILE* file, const Icon& icon) {
  PngErrorState state{};
  const PngLayout layout{icon.size, icon.size, PNG_COLOR_TYPE_RGB_ALPHA, nullptr,
                         static_cast<std::size_t>(icon.size) * 4};
  if (!EncodePng(file, icon.rgba.data(), &layout, &state)) {
    throw SnapshotError(std::string("cannot write the PNG: ") + state.message);
  }
}

}  // namespace corvantis
