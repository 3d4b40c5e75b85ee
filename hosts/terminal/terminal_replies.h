// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <bitset>
#include <string>
#include <string_view>

namespace corvantis {

// What a terminal said about itself in reply to the start-up queries.
struct TerminalReplies {
  // The device-attributes reply came: it is asked last, so every other
  // reply the terminal gives has come before it.
  bool deviceAttributes = false;
  // How many device-attributes replies came: the start's, and one for each
  // query asked since.
  long deviceAttributesReplies = 0;
  bool sixel = false;          // device attribute 4
  bool kittyGraphics = false;  // the kitty graphics query was answered OK
  std::string version;         // XTVERSION's text, as "XTerm(379)" or "tmux 3.3a"
  // CSI 14 t and CSI 16 t, 0 where unanswered or beyond any real screen
  // (kLargestWindowPixels, kLargestCellPixels).
  int windowPixelWidth = 0;
  int windowPixelHeight = 0;
  int cellPixelWidth = 0;
  int cellPixelHeight = 0;
  // CSI 18 t: the text area in cells, 0 where unanswered. Asked only of the
  // terminal outside tmux, through tmux (which answers for its pane itself,
  // columns and rows swapped in 3.3).
  int textColumns = 0;
  int textRows = 0;
  // A cursor position report came: the last answer of the terminal outside
  // tmux (TmuxOutsideQueries).
  bool cursorReported = false;
  // The palette entries the terminal reported (inside tmux, those of the
  // terminal outside, asked through tmux), in its own words
  // ("rgb:6262/6262/6262"), so that they can be set back exactly; empty
  // where it said nothing, or nothing readable.
  std::array<std::string, 256> palette{};
  // The entries it answered for, readably or not. Its first answer for an
  // entry is the answer: a later one (typed, or left over) changes nothing.
  std::bitset<256> paletteAnswered;
};

// The device-attributes query (DA1). Every terminal answers it, in the
// order of what it was sent, once it has taken in everything before it.
inline constexpr std::string_view kDeviceAttributesQuery = "\x1b[c";

// The queries, device attributes last: `paletteEntries` entries of the
// palette from `firstEntry` on, the kitty graphics query where `askKitty`,
// XTVERSION, the window and cell sizes in pixels where `askPixelSize`.
std::string StartupQueries(int firstEntry, int paletteEntries, bool askKitty, bool askPixelSize);

// Takes the terminal's replies out of its input during the start: what is
// a reply goes into the TerminalReplies, everything else (keys typed
// meanwhile) comes out unchanged for the key decoder. Later, the replies
// the key decoder hands out, whole, go through it the same way.
class ReplyReader {
 public:
  // Reads `bytes`, appending whatever is no reply to `keys`. A sequence cut
  // off at the end waits for the next bytes.
  void Feed(std::string_view bytes, TerminalReplies& replies, std::string& keys);
  // The wait is over: a sequence still unfinished goes to the keys.
  void Finish(std::string& keys);

 private:
  // How the sequence at the start of `pending_` ends: not yet, as a reply
  // (swallowed), or as something else (passed on).
  enum class Outcome { kUnfinished, kReply, kOther };
  Outcome Take(TerminalReplies& replies, std::size_t& length) const;
  // A CSI, or a string, at the start of `text`.
  static Outcome TakeControl(std::string_view text, TerminalReplies& replies, std::size_t& length);
  static Outcome TakeString(std::string_view text, TerminalReplies& replies, std::size_t& length);

  std::string pending_;
};

// 0xRRGGBB of a colour in X11's form "rgb:R/G/B" with 1 to 4 hex digits per
// component; -1 if it is none.
long ParseRgbColour(std::string_view colour);

// "tmux 3.3a" gives 303, "tmux next-3.4" 304; -1 for anything else.
int TmuxVersion(std::string_view versionText);

}  // namespace corvantis
