// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_kitty.h"

#include <zlib.h>

#include <algorithm>

#include "hosts/terminal/terminal_escapes.h"

namespace corvantis {

namespace {

// Builds kitty graphics commands as text appended to the caller's string, either to select an
// animation frame or to carry pixels. Pixels pass through zlib, then base64, and are cut into
// chunks, each closed by its own terminator; the caller's keys open the first and chunkKeys the
// later ones. The writer's two buffers are members, so their capacity is reused from call to call.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Appends `size` bytes at `data` in base64, padded to whole groups of four.
void AppendBase64(std::string& out, const unsigned char* data, std::size_t size) {
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  out.reserve(out.size() + (size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    const unsigned group = static_cast<unsigned>(data[i]) << 16 |
                           static_cast<unsigned>(data[i + 1]) << 8 | data[i + 2];
    out.push_back(kBase64[group >> 18]);
    out.push_back(kBase64[group >> 12 & 63U]);
    out.push_back(kBase64[group >> 6 & 63U]);
    out.push_back(kBase64[group & 63U]);
  }
  if (i == size) return;
  // One or two bytes are left: one gives two characters and "==", two give three and a single "=".
  const bool two = i + 2 == size;
  const unsigned group =
      static_cast<unsigned>(data[i]) << 16 | (two ? static_cast<unsigned>(data[i + 1]) << 8 : 0U);
  out.push_back(kBase64[group >> 18]);
  out.push_back(kBase64[group >> 12 & 63U]);
  out.push_back(two ? kBase64[group >> 6 & 63U] : '=');
  out.push_back('=');
}

}  // namespace

std::string KittyKeys(char action, std::initializer_list<std::pair<char, int>> values) {
  std::string keys = "a=";
  keys.push_back(action);
  keys += ",i=";
  AppendNumber(keys, kKittyImageId);
  for (const auto& [key, value] : values) {
    keys.push_back(',');
    keys.push_back(key);
    keys.push_back('=');
    AppendNumber(keys, value);
  }
  keys += ",q=2";
  return keys;
}

void AppendKittyShowFrame(std::string& out, int frame) {
  out += "\x1b_G";
  out += KittyKeys('a', {{'c', frame}});
  out += "\x1b\\";
}

void KittyPixelWriter::Append(std::string& out, std::string_view keys, std::string_view chunkKeys,
                              const std::uint8_t* rgb, std::size_t size) {
  // The payload, compressed; where zlib cannot (it has no memory), as it is.
  compressed_.resize(compressBound(static_cast<uLong>(size)));
  // Buffer capacity going in, compressed size coming out: payloadSize may only be taken from it
  // after compress2.
  uLongf length = static_cast<uLongf>(compressed_.size());
  const bool compressed = compress2(compressed_.data(), &length, rgb, static_cast<uLong>(size),
                                    Z_DEFAULT_COMPRESSION) == Z_OK;
  const unsigned char* payload = compressed ? compressed_.data() : rgb;
  const std::size_t payloadSize = compressed ? length : size;

  std::string& base64 = base64_;
  base64.clear();
  AppendBase64(base64, payload, payloadSize);
  out += "\x1b_G";
  out += keys;
  out += compressed ? ",f=24,o=z" : ",f=24";
  std::size_t at = 0;
  // Runs at least once, so even an empty payload closes the command opened above. 10000 characters
  // go out as 4096, 4096 and 1808 with m=1, m=1 and m=0; 4096 being a multiple of four, no base64
  // group is split.
  do {
    const std::size_t chunk = std::min(kKittyChunk, base64.size() - at);
    if (at > 0) {
      out += "\x1b_G";
      out += chunkKeys;
    } else {
      out.push_back(',');
    }
    out += at + chunk < base64.size() ? "m=1;" : "m=0;";
    out.append(base64, at, chunk);
    out += "\x1b\\";
    at += chunk;
  } while (at < base64.size());
}

}  // namespace corvantis
