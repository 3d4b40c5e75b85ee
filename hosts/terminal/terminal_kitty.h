// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvantis {

// The id of the show's one kitty image; its animation frames are the
// pictures it switches between.
inline constexpr int kKittyImageId = 1;

// The longest stretch of base64 one kitty graphics command may carry.
inline constexpr std::size_t kKittyChunk = 4096;

// The keys of a command on the show's image: "a=<action>,i=<id>", each
// ",<key>=<value>", and ",q=2": kitty's replies would reach the show as
// typed keys.
std::string KittyKeys(char action, std::initializer_list<std::pair<char, int>> values);

// Makes the current frame of the show's image frame `frame` (counted from
// 1): the whole pass once the picture stands, about 20 bytes.
void AppendKittyShowFrame(std::string& out, int frame);

// Writes kitty graphics commands that carry 24-bit RGB pixels,
// zlib-compressed (kitty decodes compressed pixels several times faster
// than it reads raw ones) and in base64, in chunks that each fit one
// command.
class KittyPixelWriter {
 public:
  // One command of `keys` (comma-separated, without the format, the
  // compression or m) with the `size` bytes at `rgb` as its payload. Every
  // chunk after the first starts with `chunkKeys` (empty, or ending in a
  // comma): kitty takes a later chunk of a frame without "a=f" for the
  // start of a new image, and one without the frame's "r=" for a new frame.
  void Append(std::string& out, std::string_view keys, std::string_view chunkKeys,
              const std::uint8_t* rgb, std::size_t size);

 private:
  std::vector<unsigned char> compressed_;
  std::string base64_;
};

}  // namespace corvantis
