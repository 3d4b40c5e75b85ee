// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Models of pixel terminals for the painter's tests: a sixel decoder and a
// terminal with kitty's graphics, each giving the image it would show.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/terminal/terminal_kitty.h"

namespace corvantis {

// An image as a terminal holds it: 0xRRGGBB per pixel, kNothing where
// nothing was drawn.
inline constexpr std::int64_t kNothing = -1;
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::int64_t> pixels;
  // Pixels lie row by row, so (x, y) is at y * width + x: in a picture 10 wide, (3, 2) is element
  // 23. Nothing checks the range, so callers keep x and y inside the picture.
  std::int64_t At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

// The last sixel image in `bytes`, decoded: its size from the raster
// attributes, every pixel drawn in the colour of its register.
inline Picture DecodeSixel(const std::string& bytes) {
  Picture picture;
  const std::size_t start = bytes.rfind("\x1bP");
  // The terminator and the quote are both sought from the last introducer on, so earlier images in
  // the same bytes play no part. A missing quote gives npos, the largest size_t, and so fails the
  // `raster > end` test below as well.
  const std::size_t end = bytes.find("\x1b\\", start);
  const std::size_t raster = bytes.find('"', start);
  if (start == std::string::npos || end == std::string::npos || raster > end) {
    ADD_FAILURE() << "no sixel image with raster attributes";
    return picture;
  }
  // The two ones are literal text in the format, so another pixel aspect stops the scan and fails.
  // `"1;1;80;60` gives a picture 80 wide and 60 high.
  if (std::sscanf(bytes.c_str() + raster, "\"1;1;%d;%d", &picture.width, &picture.height) != 2) {
    ADD_FAILURE() << "raster attributes of another form";
    return picture;
  }
  picture.pixels.assign(
      static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), kNothing);
  std::map<int, std::int64_t> registers;
  std::int64_t colour = kNothing;
  int x = 0;
  int band = 0;
  // Reads the digits after `at` and leaves `at` on the last of them, so that the caller's own ++i
  // moves to the first byte behind the number. Without digits it gives 0 and `at` stays.
  const auto number = [&](std::size_t& at) {
    int value = 0;
    while (at + 1 < end && bytes[at + 1] >= '0' && bytes[at + 1] <= '9')
      value = value * 10 + (bytes[++at] - '0');
    return value;
  };
  // The loop starts inside the raster attributes: their digits and semicolons match none of the
  // branches and are passed over. Only bytes outside '0' to ';' are reported at the end of the
  // chain.
  for (std::size_t i = raster + 1; i < end; ++i) {
    const char c = bytes[i];
    if (c == '#') {
      std::vector<int> fields{number(i)};
      while (i + 1 < end && bytes[i + 1] == ';') {
        ++i;
        fields.push_back(number(i));
      }
      // Five fields define a register, one field only selects it; a definition selects its
      // register too. `#1;2;100;0;0` sets register 1 to 0xFF0000.
      if (fields.size() == 5) {
        EXPECT_EQ(fields[1], 2) << "RGB colours only";
        // Sixel colours are percentages; adding 50 rounds to the nearest byte: 50 gives 12800 /
        // 100 = 128, and 100 gives 255.
        const auto byte = [](int percent) { return (percent * 255 + 50) / 100; };
        registers[fields[0]] = static_cast<std::int64_t>(byte(fields[2])) << 16 |
                               byte(fields[3]) << 8 | byte(fields[4]);
      }
      // A register never defined draws kNothing, so its pixels look undrawn to a test that
      // compares them.
      colour = registers.count(fields[0]) != 0 ? registers[fields[0]] : kNothing;
    } else if (c == '$') {
      // Back to the left edge of the same band, where another colour can be laid over the first.
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c == '!' || (c >= '?' && c <= '~')) {
      const int count = c == '!' ? number(i) : 1;
      // After `!5` the index is on the 5; one step more puts it on the sixel to repeat.
      if (c == '!') ++i;
      // A sixel is six pixels in a column, its value counted from '?': '@' is 1, the top pixel
      // alone, and '~' is 63, all six.
      const int bits = bytes[i] - '?';
      for (int k = 0; k < count; ++k, ++x) {
        for (int bit = 0; bit < 6; ++bit) {
          // A clear bit leaves the pixel as it was, which lets several colours share a band.
          if ((bits >> bit & 1) == 0) continue;
          const int y = band * 6 + bit;
          // Only set bits are held to the size. With a height of 10, band 1 covers rows 6 to 11,
          // and its bits for rows 10 and 11 have to be clear.
          if (x >= picture.width || y >= picture.height) {
            ADD_FAILURE() << "a pixel drawn outside the image at " << x << "," << y;
            return picture;
          }
          picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) +
                         static_cast<std::size_t>(x)] = colour;
        }
      }
    } else if (c < '0' || c > ';') {
      ADD_FAILURE() << "unexpected byte " << static_cast<int>(c) << " in the sixels";
    }
  }
  return picture;
}

// `bits` counts the low bits of `group` not yet written out; a byte leaves as soon as there are
// eight. For "TWE=" the values 19 and 22 make 1238, and 1238 >> 4 is 77, 'M'; the 4 then completes
// 'a', and the two bits left are dropped.
inline std::string Base64Decoded(std::string_view text) {
  std::string bytes;
  unsigned group = 0;
  int bits = 0;
  for (const char c : text) {
    if (c == '=') break;
    const std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t value = alphabet.find(c);
    EXPECT_NE(value, std::string_view::npos) << "not base64: " << c;
    group = group << 6 | static_cast<unsigned>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<char>(group >> bits & 0xFFU));
    }
  }
  return bytes;
}

// A terminal with kitty's graphics as its documentation describes them:
// images and their animation frames, chunked, compressed or not. Every
// command is checked for the form kitty needs.
class KittyTerminal {
 public:
  // Takes each graphics command out of the bytes and skips all else. A command has to be whole
  // within one call, but a chunked transfer may go on over several, since its state is in members.
  void Apply(std::string_view bytes) {
    for (std::size_t at = bytes.find("\x1b_G"); at != std::string_view::npos;
         at = bytes.find("\x1b_G", at)) {
      const std::size_t end = bytes.find("\x1b\\", at);
      ASSERT_NE(end, std::string_view::npos) << "an unended command";
      Command(bytes.substr(at + 3, end - at - 3));
      at = end + 2;
    }
  }

  // The current frame of the image placed, or nothing.
  const Picture* Shown() const {
    // The pointer leads into `frames_`, so it holds only until a later Apply changes the frames.
    return placed_ && !frames_.empty() ? &frames_[static_cast<std::size_t>(current_)] : nullptr;
  }
  int Frames() const { return static_cast<int>(frames_.size()); }
  int Deletes() const { return deletes_; }
  int Current() const { return current_; }

 private:
  using Keys = std::map<char, std::string>;

  static Keys Parse(std::string_view control) {
    Keys keys;
    std::size_t at = 0;
    while (at < control.size()) {
      std::size_t comma = control.find(',', at);
      // The last pair has no comma behind it and runs to the end.
      if (comma == std::string_view::npos) comma = control.size();
      const std::string_view pair = control.substr(at, comma - at);
      EXPECT_TRUE(pair.size() >= 3 && pair[1] == '=') << "not a key: " << pair;
      if (pair.size() >= 3) keys[pair[0]] = std::string(pair.substr(2));
      at = comma + 1;
    }
    return keys;
  }

  // An absent key gives `otherwise`; a value that does not start with a number makes std::stoi
  // throw.
  static int Number(const Keys& keys, char key, int otherwise = 0) {
    const auto found = keys.find(key);
    return found == keys.end() ? otherwise : std::stoi(found->second);
  }

  // Gathers chunks until one comes without m=1, then executes the whole under the first chunk's
  // keys. Later keys are only checked. The payload is joined as base64 text and decoded once, so
  // padding in the middle would cut off what follows.
  void Command(std::string_view text) {
    const std::size_t semicolon = text.find(';');
    const Keys keys = Parse(text.substr(0, semicolon));
    const std::string_view payload =
        semicolon == std::string_view::npos ? "" : text.substr(semicolon + 1);
    EXPECT_LE(payload.size(), kKittyChunk);
    if (loading_) {
      // kitty reads a later chunk of a frame without "a=f" as a new image,
      // and one without the frame's number as a new frame.
      if (start_.count('a') != 0 && start_.at('a') == "f") {
        EXPECT_EQ(keys.count('a') != 0 ? keys.at('a') : "", "f") << "a frame's chunk";
        EXPECT_EQ(Number(keys, 'r'), Number(start_, 'r')) << "a frame's chunk";
      } else {
        EXPECT_EQ(keys.size(), 1U) << "only m in a later chunk";
      }
      payload_ += payload;
    } else {
      start_ = keys;
      payload_ = payload;
    }
    loading_ = Number(keys, 'm') == 1;
    if (!loading_) Execute(start_, Base64Decoded(payload_));
  }

  // Gives the raw RGB bytes. The format defaults to 32, so a command without `f` fails here.
  // Uncompressed data is returned as it came, and Draw checks its length.
  std::string Pixels(const Keys& keys, const std::string& data, int width, int height) {
    EXPECT_EQ(Number(keys, 'f', 32), 24) << "RGB";
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3;
    if (keys.count('o') == 0) return data;
    EXPECT_EQ(keys.at('o'), "z");
    std::string pixels(size, '\0');
    uLongf length = static_cast<uLongf>(size);
    // The buffer has just the size the pixels need: more data makes uncompress fail, less shows in
    // `length`.
    EXPECT_EQ(
        uncompress(reinterpret_cast<Bytef*>(pixels.data()), &length,
                   reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size())),
        Z_OK);
    EXPECT_EQ(length, size);
    return pixels;
  }

  // The rows of `rgb` are `width` long and those of the frame `frame.width`, hence two different
  // offsets. A failed assertion returns from Draw alone, before any pixel is written; Execute goes
  // on.
  static void Draw(Picture& frame, const std::string& rgb, int left, int top, int width,
                   int height) {
    ASSERT_EQ(rgb.size(), static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    ASSERT_TRUE(left >= 0 && top >= 0 && left + width <= frame.width &&
                top + height <= frame.height)
        << "outside the frame";
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x)) *
                               3;
        // Without the casts to unsigned char, a byte from 0x80 up would be negative where char is
        // signed and would spoil the higher colour bits.
        frame.pixels[static_cast<std::size_t>(top + y) * static_cast<std::size_t>(frame.width) +
                     static_cast<std::size_t>(left + x)] =
            static_cast<std::int64_t>(static_cast<unsigned char>(rgb[at])) << 16 |
            static_cast<unsigned char>(rgb[at + 1]) << 8 | static_cast<unsigned char>(rgb[at + 2]);
      }
    }
  }

  void Execute(const Keys& keys, const std::string& data) {
    // A command without `a` counts as 't', which the switch does not take, so it fails as
    // unexpected.
    const char action = keys.count('a') != 0 ? keys.at('a')[0] : 't';
    if (keys.count('i') != 0) {
      EXPECT_EQ(Number(keys, 'q'), 2) << "a command on an image that kitty would answer";
    }
    switch (action) {
      case 'T': {
        Picture root{Number(keys, 's'), Number(keys, 'v'), {}};
        root.pixels.assign(
            static_cast<std::size_t>(root.width) * static_cast<std::size_t>(root.height), kNothing);
        Draw(root, Pixels(keys, data, root.width, root.height), 0, 0, root.width, root.height);
        frames_ = {root};
        current_ = 0;
        placed_ = true;
        return;
      }
      case 'f': {
        ASSERT_FALSE(frames_.empty()) << "a frame of no image";
        // Frames are numbered from 1 in commands, and 0 or no `r` adds one: r=2 edits frames_[1].
        const int edited = Number(keys, 'r');
        ASSERT_LE(edited, Frames()) << "no frame " << edited;
        EXPECT_EQ(Number(keys, 'X'), 1) << "pixels replaced, not blended";
        if (edited == 0) {
          // The copy only lends its size; its pixels are cleared, so what the new frame's
          // rectangle leaves out stays kNothing.
          Picture frame = frames_.front();
          frame.pixels.assign(frame.pixels.size(), kNothing);
          frames_.push_back(frame);
        }
        // Taken after the push_back, which may move the vector's elements.
        Picture& frame = frames_[static_cast<std::size_t>(edited == 0 ? Frames() - 1 : edited - 1)];
        const int width = Number(keys, 's', frame.width);
        const int height = Number(keys, 'v', frame.height);
        Draw(frame, Pixels(keys, data, width, height), Number(keys, 'x'), Number(keys, 'y'), width,
             height);
        return;
      }
      case 'a': {
        const int frame = Number(keys, 'c');
        ASSERT_TRUE(frame >= 1 && frame <= Frames()) << "no frame " << frame;
        // Only this and a new root choose the frame shown; adding or editing one does not.
        current_ = frame - 1;
        return;
      }
      case 'd':
        ++deletes_;
        frames_.clear();
        placed_ = false;
        return;
      default:
        FAIL() << "unexpected action " << action;
    }
  }

  // True from a chunk with m=1 until the transfer's last; meanwhile `start_` and `payload_` hold
  // the unfinished command.
  bool loading_ = false;
  Keys start_;
  std::string payload_;
  std::vector<Picture> frames_;
  // An index from 0, one less than the number in the command.
  int current_ = 0;
  bool placed_ = false;
  int deletes_ = 0;
};

}  // namespace corvantis
