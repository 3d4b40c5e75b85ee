// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The terminal's key decoder over any byte stream, cut into any pieces with
// any pauses between them, with the terminal's replies to queries mixed in,
// with replies awaited or not.
//
// The input is a four-byte seed for how the stream is cut and where replies
// go, then the stream itself. Checked:
// - the keys do not depend on how the stream is cut: in pieces, or byte by
//   byte, with the same pauses, the decoder gives the same keys;
// - F, S and Q (the keys that change the show's speed or end it), in either
//   case, come only from that plain byte, as it arrives;
// - a reply that is awaited, however late and however cut, with pauses of
//   any length inside it short of the wait for a quiet line, gives no key
//   and changes no later key.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/targets/fuzz_support.h"
#include "hosts/terminal/terminal_keys.h"

namespace corvantis::fuzz {
namespace {

using Keys = TerminalKeyDecoder::Keys;
using std::chrono::milliseconds;

// Longer than any wait of the decoder: whatever was unfinished is settled,
// and replies are no longer awaited.
constexpr milliseconds kSettle =
    std::max(TerminalKeyDecoder::kStallWait, TerminalKeyDecoder::kSentinelWait) + milliseconds(1);

bool IsShowKey(const std::string& key) {
  return key.size() == 1 && std::string_view("FfSsQq").find(key[0]) != std::string_view::npos;
}

std::string Describe(const Keys& keys) {
  std::string text;
  for (const std::string& key : keys) text += "[" + Printable(key) + "]";
  return text;
}

// Waits as the host does: only while the decoder has something to decide.
void Pause(TerminalKeyDecoder& decoder, milliseconds quiet, Keys& keys) {
  if (decoder.Patience() > milliseconds::zero()) decoder.Idle(quiet, keys);
}

// A pause from none to `longest`, often about one of the decoder's waits.
milliseconds SomePause(Choices& choices, milliseconds longest) {
  const auto around = [&](milliseconds wait) {
    return std::clamp(wait - milliseconds(50) + milliseconds(choices.Below(100)),
                      milliseconds::zero(), longest);
  };
  switch (choices.Below(5)) {
    case 0:
      return milliseconds(0);
    case 1:
      return around(TerminalKeyDecoder::kEscapeWait);
    case 2:
      return around(TerminalKeyDecoder::kStallWait);
    case 3:
      return around(longest);
    default:
      return milliseconds(choices.Below(static_cast<unsigned>(longest.count())));
  }
}

// The same stream through one decoder in pieces and another byte by byte,
// with replies awaited or not: the same keys, and the same replies handed
// out, each a whole sequence from its Escape on.
void CheckPiecesAndBytesAgree(std::string_view stream, Choices& choices) {
  TerminalKeyDecoder inPieces;
  TerminalKeyDecoder byBytes;
  if (choices.OneIn(2)) {
    inPieces.AwaitReplies();
    byBytes.AwaitReplies();
  }
  Keys piecesKeys;
  Keys bytesKeys;
  std::string piecesReplies;
  std::string bytesReplies;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t length = 1 + choices.Below(choices.OneIn(4) ? 64 : 8);
    const std::string_view piece = stream.substr(at, length);
    at += piece.size();
    inPieces.Feed(piece, piecesKeys, piecesReplies);
    for (const char byte : piece) {
      const std::size_t before = bytesKeys.size();
      byBytes.Feed(std::string_view(&byte, 1), bytesKeys, bytesReplies);
      for (std::size_t i = before; i < bytesKeys.size(); ++i) {
        if (IsShowKey(bytesKeys[i]) && bytesKeys[i][0] != byte) {
          Fail("the byte " + Printable(std::string_view(&byte, 1)) + " gave the key " +
               bytesKeys[i] + " after " + Printable(stream.substr(0, at)));
        }
      }
    }
    Require(inPieces.Patience() == byBytes.Patience(), "pieces and bytes differ in patience");
    if (choices.OneIn(2)) {
      const milliseconds quiet = SomePause(choices, kSettle);
      const std::size_t before = bytesKeys.size();
      Pause(inPieces, quiet, piecesKeys);
      Pause(byBytes, quiet, bytesKeys);
      for (std::size_t i = before; i < bytesKeys.size(); ++i) {
        if (IsShowKey(bytesKeys[i])) Fail("a pause gave the key " + bytesKeys[i]);
      }
    }
  }
  Require(piecesReplies == bytesReplies, "pieces and bytes hand out other replies");
  Require(piecesReplies.empty() || piecesReplies[0] == '\x1b', "a reply handed out mid-sequence");
  if (piecesKeys != bytesKeys) {
    Fail("in pieces " + Describe(piecesKeys) + ", byte by byte " + Describe(bytesKeys) + " for " +
         Printable(stream));
  }
}

std::string Number(Choices& choices) {
  switch (choices.Below(4)) {
    case 0:
      return std::to_string(choices.Below(10));
    case 1:
      return std::to_string(choices.Below(1000));
    case 2:
      return std::to_string(choices.Next());
    default:
      return "";
  }
}

std::string Numbers(Choices& choices, unsigned most) {
  std::string text = Number(choices);
  for (unsigned n = choices.Below(most); n > 0; --n) text += ";" + Number(choices);
  return text;
}

// Printable text, as replies carry it.
std::string Text(Choices& choices, unsigned most) {
  std::string text;
  for (unsigned n = choices.Below(most); n > 0; --n) {
    text.push_back(static_cast<char>(0x20 + choices.Below(0x5F)));
  }
  return text;
}

std::string Hex4(Choices& choices) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 4; ++i) text.push_back(kDigits[choices.Below(16)]);
  return text;
}

std::string StringEnd(Choices& choices) { return choices.OneIn(2) ? "\x07" : "\x1b\\"; }

// A reply a terminal gives to a query the show may send, or a report it
// sends on its own.
std::string Reply(Choices& choices) {
  switch (choices.Below(14)) {
    case 0:  // primary device attributes
      return "\x1b[?" + Numbers(choices, 12) + "c";
    case 1:  // secondary device attributes
      return "\x1b[>" + Numbers(choices, 3) + "c";
    case 2:  // cursor position, which looks like a modified F3
      return "\x1b[" + Numbers(choices, 2) + "R";
    case 3:  // a mode's state
      return "\x1b[?" + Numbers(choices, 2) + "$y";
    case 4:  // text area or cell size in pixels, or in cells
      return "\x1b[" + std::to_string(4 + 2 * choices.Below(3)) + ";" + Number(choices) + ";" +
             Number(choices) + "t";
    case 5:  // a palette colour
      return "\x1b]4;" + Number(choices) + ";rgb:" + Hex4(choices) + "/" + Hex4(choices) + "/" +
             Hex4(choices) + StringEnd(choices);
    case 6:  // foreground or background colour
      return "\x1b]" + std::to_string(10 + choices.Below(3)) + ";rgb:" + Hex4(choices) + "/" +
             Hex4(choices) + "/" + Hex4(choices) + StringEnd(choices);
    case 7:  // a setting, valid or not
      return "\x1bP" + std::to_string(choices.Below(2)) + "$r" + Text(choices, 20) + "\x1b\\";
    case 8:  // the terminal's name and version
      return "\x1bP>|" + Text(choices, 30) + "\x1b\\";
    case 9:  // a terminfo capability
      return "\x1bP" + std::to_string(choices.Below(2)) + "+r" + Text(choices, 20) + "\x1b\\";
    case 10:  // an image protocol's answer
      return "\x1b_G" + Text(choices, 20) + "\x1b\\";
    case 11:  // device status, private or not
      return std::string("\x1b[") + (choices.OneIn(2) ? "?" : "") + Numbers(choices, 2) + "n";
    case 12:  // focus in or out
      return choices.OneIn(2) ? "\x1b[I" : "\x1b[O";
    default:  // an SGR mouse report
      return "\x1b[<" + Numbers(choices, 2) + (choices.OneIn(2) ? "M" : "m");
  }
}

// The stream into two decoders, both settled at the same places and then
// awaiting replies; one also gets a reply at each of those places, in
// pieces, late, with pauses as long as a wait for replies allows.
void CheckRepliesGiveNoKeys(std::string_view stream, Choices& choices) {
  TerminalKeyDecoder withReplies;
  TerminalKeyDecoder without;
  Keys withKeys;
  Keys withoutKeys;
  std::size_t at = 0;
  std::string replies;
  constexpr milliseconds kLongestInside = TerminalKeyDecoder::kSentinelWait - milliseconds(1);
  while (at <= stream.size()) {
    Pause(withReplies, kSettle, withKeys);
    Pause(without, kSettle, withoutKeys);
    withReplies.AwaitReplies();
    without.AwaitReplies();
    const std::string reply = Reply(choices);
    replies += Printable(reply) + " ";
    const std::size_t before = withKeys.size();
    Pause(withReplies, SomePause(choices, kLongestInside), withKeys);
    for (std::size_t from = 0; from < reply.size();) {
      const std::size_t length = 1 + choices.Below(static_cast<unsigned>(reply.size()));
      withReplies.Feed(std::string_view(reply).substr(from, length), withKeys);
      from += length;
      Pause(withReplies, SomePause(choices, kLongestInside), withKeys);
    }
    if (withKeys.size() != before) {
      Fail("the reply " + Printable(reply) + " gave the keys " +
           Describe(Keys(withKeys.begin() + static_cast<std::ptrdiff_t>(before), withKeys.end())));
    }
    // The device attributes end the wait: the other decoder, with nothing
    // unfinished, ends it with a quiet line.
    if (!withReplies.AwaitingReplies()) Pause(without, kSettle, withoutKeys);
    if (at == stream.size()) break;
    const std::string_view piece = stream.substr(at, 1 + choices.Below(16));
    at += piece.size();
    withReplies.Feed(piece, withKeys);
    without.Feed(piece, withoutKeys);
  }
  Pause(withReplies, kSettle, withKeys);
  Pause(without, kSettle, withoutKeys);
  if (withKeys != withoutKeys) {
    Fail("with the replies " + replies + "the keys were " + Describe(withKeys) + ", without them " +
         Describe(withoutKeys) + " for " + Printable(stream));
  }
}

}  // namespace
}  // namespace corvantis::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvantis::fuzz;
  return CheckSeededStream(data, size, CheckPiecesAndBytesAgree, CheckRepliesGiveNoKeys);
}
