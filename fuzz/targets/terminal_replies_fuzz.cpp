// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The reader of the terminal's replies to the start-up queries over any
// byte stream, cut into any pieces, with well-formed replies mixed in.
//
// The input is a four-byte seed for how the stream is cut and which replies
// go where, then the stream itself. Checked:
// - what the reader makes of the stream does not depend on the cuts: in
//   pieces or byte by byte, the same keys and the same replies;
// - the keys are the stream with the replies taken out: every byte passed
//   on is a byte of the stream, in order;
// - replies mixed into keys (the stream without its escapes, so that every
//   byte of it is a key) are all read, and the keys come out whole.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/targets/fuzz_support.h"
#include "hosts/terminal/terminal_replies.h"

namespace corvantis::fuzz {
namespace {

bool SameReplies(const TerminalReplies& a, const TerminalReplies& b) {
  return a.deviceAttributes == b.deviceAttributes && a.sixel == b.sixel &&
         a.kittyGraphics == b.kittyGraphics && a.version == b.version &&
         a.windowPixelWidth == b.windowPixelWidth && a.windowPixelHeight == b.windowPixelHeight &&
         a.cellPixelWidth == b.cellPixelWidth && a.cellPixelHeight == b.cellPixelHeight &&
         a.palette == b.palette;
}

bool Subsequence(std::string_view part, std::string_view whole) {
  std::size_t at = 0;
  for (const char c : part) {
    at = whole.find(c, at);
    if (at == std::string_view::npos) return false;
    ++at;
  }
  return true;
}

void CheckPiecesAndBytesAgree(std::string_view stream, Choices& choices) {
  ReplyReader inPieces;
  ReplyReader byBytes;
  TerminalReplies piecesReplies;
  TerminalReplies bytesReplies;
  std::string piecesKeys;
  std::string bytesKeys;
  for (std::size_t at = 0; at < stream.size();) {
    const std::string_view piece = stream.substr(at, 1 + choices.Below(choices.OneIn(4) ? 64 : 8));
    at += piece.size();
    inPieces.Feed(piece, piecesReplies, piecesKeys);
    for (const char byte : piece) byBytes.Feed(std::string_view(&byte, 1), bytesReplies, bytesKeys);
  }
  inPieces.Finish(piecesKeys);
  byBytes.Finish(bytesKeys);
  if (piecesKeys != bytesKeys) {
    Fail("in pieces the keys were " + Printable(piecesKeys) + ", byte by byte " +
         Printable(bytesKeys) + " for " + Printable(stream));
  }
  Require(SameReplies(piecesReplies, bytesReplies), "the replies depend on the cuts");
  if (!Subsequence(piecesKeys, stream)) {
    Fail("keys " + Printable(piecesKeys) + " are not of the stream " + Printable(stream));
  }
}

// One well-formed reply of the kinds the start-up asks for.
std::string SomeReply(Choices& choices) {
  switch (choices.Below(6)) {
    case 0:
      return "\x1b[?6" + std::to_string(choices.Below(5)) + ";1;" + (choices.OneIn(2) ? "4;" : "") +
             "22c";
    case 1:
      return "\x1b]4;" + std::to_string(240 + choices.Below(16)) +
             ";rgb:" + std::to_string(choices.Below(10)) + "a/0" +
             std::to_string(choices.Below(10)) + "/ff" + (choices.OneIn(2) ? "\x07" : "\x1b\\");
    case 2:
      return "\x1bP>|XTerm(" + std::to_string(choices.Below(400)) + ")\x1b\\";
    case 3:
      return choices.OneIn(2) ? "\x1b_Gi=31;OK\x1b\\" : "\x1b_Gi=31;ENOENT:no\x1b\\";
    case 4:
      return "\x1b[4;" + std::to_string(1 + choices.Below(2000)) + ";" +
             std::to_string(1 + choices.Below(2000)) + "t";
    default:
      return "\x1b[6;" + std::to_string(1 + choices.Below(40)) + ";" +
             std::to_string(1 + choices.Below(20)) + "t";
  }
}

void CheckRepliesAmongKeys(std::string_view stream, Choices& choices) {
  std::string keys;
  for (const char c : stream) {
    if (c != '\x1b') keys.push_back(c);
  }
  std::string mixed;
  std::string repliesAlone;
  for (std::size_t at = 0; at <= keys.size(); ++at) {
    while (choices.OneIn(3)) {
      const std::string reply = SomeReply(choices);
      mixed += reply;
      repliesAlone += reply;
    }
    if (at < keys.size()) mixed.push_back(keys[at]);
  }
  ReplyReader reader;
  TerminalReplies replies;
  std::string passed;
  for (std::size_t at = 0; at < mixed.size();) {
    const std::string_view piece = std::string_view(mixed).substr(at, 1 + choices.Below(16));
    at += piece.size();
    reader.Feed(piece, replies, passed);
  }
  reader.Finish(passed);
  if (passed != keys) {
    Fail("keys " + Printable(keys) + " came out as " + Printable(passed) + " among " +
         Printable(mixed));
  }
  ReplyReader alone;
  TerminalReplies aloneReplies;
  std::string none;
  alone.Feed(repliesAlone, aloneReplies, none);
  alone.Finish(none);
  Require(none.empty(), "a well-formed reply gave keys");
  Require(SameReplies(replies, aloneReplies), "keys among the replies changed what they said");
}

}  // namespace
}  // namespace corvantis::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvantis::fuzz;
  return CheckSeededStream(data, size, CheckPiecesAndBytesAgree, CheckRepliesAmongKeys);
}
