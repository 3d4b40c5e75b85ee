// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_replies.h"

#include <charconv>
#include <vector>

#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"

namespace corvantis {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';
// Nothing the terminal says at the start is longer; a longer run is no
// reply, and what it held goes to the keys.
constexpr std::size_t kLongestControl = 64;
constexpr std::size_t kLongestString = 4096;

// Gives one number per field between semicolons, and -1 for a field that is empty, has other
// characters in it or overflows an int: "4;;80x" gives 4, -1, -1. The result is never empty, as
// even an empty text has one field.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  while (true) {
    const std::size_t end = text.find(';');
    const std::string_view field = text.substr(0, end);
    int value = 0;
    const auto [rest, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    numbers.push_back(error == std::errc{} && rest == field.data() + field.size() ? value : -1);
    if (end == std::string_view::npos) return numbers;
    text.remove_prefix(end + 1);
  }
}

// "?63;1;2;4;6c": the terminal's class first, then what it has. Only a
// VT220 or later lists attributes there; a VT100's second number is a set
// of option bits.
void ReadDeviceAttributes(std::string_view body, TerminalReplies& replies) {
  replies.deviceAttributes = true;
  ++replies.deviceAttributesReplies;
  const std::vector<int> numbers = Numbers(body.substr(1));
  if (numbers.empty() || numbers[0] < 62) return;
  for (std::size_t i = 1; i < numbers.size(); ++i) {
    if (numbers[i] == 4) replies.sixel = true;
  }
}

// "4;241;rgb:6262/6262/6262", possibly several entries in one.
void ReadPalette(std::string_view body, TerminalReplies& replies) {
  body.remove_prefix(2);
  while (!body.empty()) {
    const std::size_t indexEnd = body.find(';');
    if (indexEnd == std::string_view::npos) return;
    int index = -1;
    const std::string_view number = body.substr(0, indexEnd);
    std::from_chars(number.data(), number.data() + number.size(), index);
    body.remove_prefix(indexEnd + 1);
    const std::size_t colourEnd = body.find(';');
    const std::string_view colour = body.substr(0, colourEnd);
    if (index >= 0 && index < static_cast<int>(replies.palette.size()) &&
        !replies.paletteAnswered[static_cast<std::size_t>(index)]) {
      replies.paletteAnswered[static_cast<std::size_t>(index)] = true;
      if (ParseRgbColour(colour) >= 0) {
        replies.palette[static_cast<std::size_t>(index)] = std::string(colour);
      }
    }
    if (colourEnd == std::string_view::npos) return;
    body.remove_prefix(colourEnd + 1);
  }
}

// The introducers of OSC, DCS, APC, PM and SOS.
bool IsStringIntroducer(char introducer) {
  return std::string_view("]P_^X").find(introducer) != std::string_view::npos;
}

void ReadString(char introducer, std::string_view body, TerminalReplies& replies) {
  if (introducer == ']' && body.starts_with("4;")) {
    ReadPalette(body, replies);
  } else if (introducer == 'P' && body.starts_with(">|")) {
    replies.version = std::string(body.substr(2));
  } else if (introducer == '_' && body.starts_with("G")) {
    const std::size_t message = body.find(';');
    if (message != std::string_view::npos && body.substr(message + 1).starts_with("OK")) {
      replies.kittyGraphics = true;
    }
  }
}

// CSI replies: device attributes, the sizes in pixels and in cells, the
// cursor's position.
bool ReadControl(std::string_view body, char final, TerminalReplies& replies) {
  if (final == 'c' && body.starts_with("?")) {
    ReadDeviceAttributes(body, replies);
    return true;
  }
  if (final == 'R' && Numbers(body).size() == 2) {
    replies.cursorReported = true;
    return true;
  }
  if (final == 't' && body.starts_with("8;")) {
    const std::vector<int> numbers = Numbers(body);
    // No more cells than the kernel can tell a terminal has.
    constexpr int kLargestCount = 65535;
    if (numbers.size() == 3 && numbers[1] > 0 && numbers[2] > 0 && numbers[1] <= kLargestCount &&
        numbers[2] <= kLargestCount) {
      replies.textRows = numbers[1];
      replies.textColumns = numbers[2];
    }
    return true;
  }
  if (final == 't' && (body.starts_with("4;") || body.starts_with("6;"))) {
    const std::vector<int> numbers = Numbers(body);
    // A size no real screen has is no size: not believed, and never
    // multiplied into something that overflows.
    const int largest = numbers[0] == 4 ? kLargestWindowPixels : kLargestCellPixels;
    if (numbers.size() != 3 || numbers[1] <= 0 || numbers[2] <= 0 || numbers[1] > largest ||
        numbers[2] > largest) {
      return true;
    }
    if (numbers[0] == 4) {
      replies.windowPixelHeight = numbers[1];
      replies.windowPixelWidth = numbers[2];
    } else {
      replies.cellPixelHeight = numbers[1];
      replies.cellPixelWidth = numbers[2];
    }
    return true;
  }
  return false;
}

}  // namespace

std::string StartupQueries(int firstEntry, int paletteEntries, bool askKitty, bool askPixelSize) {
  std::string queries;
  for (int entry = firstEntry; entry < firstEntry + paletteEntries; ++entry) {
    AppendPaletteQuery(queries, entry);
  }
  // A one-pixel image that is only checked, never stored.
  if (askKitty) queries += "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
  queries += "\x1b[>q";
  if (askPixelSize) queries += "\x1b[14t\x1b[16t";
  queries += kDeviceAttributesQuery;
  return queries;
}

void ReplyReader::Feed(std::string_view bytes, TerminalReplies& replies, std::string& keys) {
  pending_.append(bytes);
  std::size_t start = 0;
  while (start < pending_.size()) {
    if (pending_[start] != kEsc) {
      const std::size_t escape = pending_.find(kEsc, start);
      const std::size_t end = escape == std::string::npos ? pending_.size() : escape;
      keys.append(pending_, start, end - start);
      start = end;
      continue;
    }
    // Take reads from the front of pending_, and what lies before the Escape is already dealt
    // with; left in, it would be handled again after an unfinished sequence.
    pending_.erase(0, start);
    start = 0;
    std::size_t length = 0;
    const Outcome outcome = Take(replies, length);
    if (outcome == Outcome::kUnfinished) return;
    if (outcome == Outcome::kOther) keys.append(pending_, 0, length);
    // Take sets a length of at least 1 for a finished sequence, so the loop always moves on.
    start = length;
  }
  pending_.clear();
}

void ReplyReader::Finish(std::string& keys) {
  keys += pending_;
  pending_.clear();
}

ReplyReader::Outcome ReplyReader::Take(TerminalReplies& replies, std::size_t& length) const {
  const std::string_view text = pending_;
  if (text.size() < 2) return Outcome::kUnfinished;
  const char introducer = text[1];
  if (introducer == '[') return TakeControl(text, replies, length);
  if (IsStringIntroducer(introducer)) return TakeString(text, replies, length);
  // Escape and anything else is a key (Alt+letter, a lone Escape).
  length = 1;
  return Outcome::kOther;
}

// ESC [, parameters and intermediates, a final byte: a reply where
// ReadControl takes it. Any other byte before the final one, or too many,
// ends it as no reply.
ReplyReader::Outcome ReplyReader::TakeControl(std::string_view text, TerminalReplies& replies,
                                              std::size_t& length) {
  for (std::size_t i = 2; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x40 && byte <= 0x7E) {
      length = i + 1;
      return ReadControl(text.substr(2, i - 2), text[i], replies) ? Outcome::kReply
                                                                  : Outcome::kOther;
    }
    if (byte < 0x20 || byte > 0x3F || i >= kLongestControl) {
      length = i;
      return Outcome::kOther;
    }
  }
  return Outcome::kUnfinished;
}

// OSC, DCS, APC, PM or SOS up to BEL or ST. Keys never make strings: a
// string is swallowed even where it is no reply, or cut off.
ReplyReader::Outcome ReplyReader::TakeString(std::string_view text, TerminalReplies& replies,
                                             std::size_t& length) {
  for (std::size_t i = 2; i < text.size(); ++i) {
    std::size_t terminator = 0;
    if (text[i] == kBel) {
      terminator = 1;
    } else if (text[i] == kEsc) {
      if (i + 1 >= text.size()) return Outcome::kUnfinished;
      if (text[i + 1] != '\\') {
        // A string cut off by a new sequence: what came so far is dropped.
        length = i;
        return Outcome::kReply;
      }
      terminator = 2;
    }
    if (terminator != 0) {
      ReadString(text[1], text.substr(2, i - 2), replies);
      length = i + terminator;
      return Outcome::kReply;
    }
    if (i >= kLongestString) {
      length = i;
      return Outcome::kReply;
    }
  }
  return Outcome::kUnfinished;
}

long ParseRgbColour(std::string_view colour) {
  if (!colour.starts_with("rgb:")) return -1;
  colour.remove_prefix(4);
  long rgb = 0;
  for (int component = 0; component < 3; ++component) {
    const std::size_t end = colour.find('/');
    // The first two components need a slash after them, the third must have none.
    if ((component < 2) == (end == std::string_view::npos)) return -1;
    const std::string_view digits = colour.substr(0, end);
    if (digits.empty() || digits.size() > 4) return -1;
    // Unsigned, so that no sign is taken for a digit.
    unsigned value = 0;
    const char* last = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), last, value, 16);
    if (error != std::errc{} || stop != last) return -1;
    const long largest = (1L << (4 * digits.size())) - 1;
    // Scales to 0..255 with rounding, whatever the digit count: "8" gives (8 * 255 + 7) / 15 =
    // 136, and "6262" gives 98, which is 0x62.
    rgb = rgb << 8 | (static_cast<long>(value) * 255 + largest / 2) / largest;
    colour.remove_prefix(end == std::string_view::npos ? colour.size() : end + 1);
  }
  return rgb;
}

int TmuxVersion(std::string_view versionText) {
  if (!versionText.starts_with("tmux ")) return -1;
  versionText.remove_prefix(5);
  if (versionText.starts_with("next-")) versionText.remove_prefix(5);
  int major = 0;
  int minor = 0;
  const char* end = versionText.data() + versionText.size();
  const auto [dot, majorError] = std::from_chars(versionText.data(), end, major);
  if (majorError != std::errc{} || dot == end || *dot != '.') return -1;
  const auto [rest, minorError] = std::from_chars(dot + 1, end, minor);
  if (minorError != std::errc{}) return -1;
  // What follows the minor number is not looked at, so "3.3" and "3.3a" both give 303. Versions
  // compare in order while the minor number is below 100.
  return major * 100 + minor;
}

}  // namespace corvantis
