// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <string>

#include "hosts/terminal/terminal_console_font.h"
#include "hosts/terminal/terminal_escapes.h"
#include "hosts/terminal/terminal_layout.h"
#include "hosts/terminal/terminal_replies.h"

struct ChafaTermInfo;

namespace corvantis {

// What the show makes of the terminal: from its replies first, its name and
// environment (libchafa's terminal database) where it said nothing.
class TerminalProfile {
 public:
  // `environment` as environ; `text` what the terminal's font and the
  // locale have.
  TerminalProfile(const TerminalReplies& replies, char** environment,
                  const TerminalText& text = {});
  ~TerminalProfile();
  TerminalProfile(const TerminalProfile&) = delete;
  TerminalProfile& operator=(const TerminalProfile&) = delete;

  const TerminalAbilities& Abilities() const { return abilities_; }
  ColourDepth Depth() const { return depth_; }
  // libchafa's sequences for this terminal; owned by the profile.
  ChafaTermInfo* Info() const { return info_; }
  // The bytes that give the palette entries of palette mode back as they
  // were: each set to what the terminal reported, the others (unanswered,
  // or answered in a form that cannot be read) reset to its defaults.
  // Empty where the palette is not touched.
  const std::string& PaletteRestore() const { return paletteRestore_; }
  // The characters the picture's cells may be made of, and how they are
  // written.
  const CellCharacters& Characters() const { return characters_; }

 private:
  TerminalAbilities abilities_;
  ColourDepth depth_ = ColourDepth::k16;
  ChafaTermInfo* info_ = nullptr;
  std::string paletteRestore_;
  CellCharacters characters_;
};

// Whether the kitty and palette queries may be sent at all: the Linux
// console knows neither and prints them.
bool QueriesPrintable(char** environment);

// Whether the kitty graphics query is worth sending: where the queries may
// be sent at all, and not through tmux or GNU screen. A multiplexer shows no
// pixel images of the show's (the profile keeps to cells there), and takes
// an image command it does not know for a title: tmux's pane title, screen's
// window title, which would stay after the show.
bool KittyQueryWanted(char** environment);

// Whether the palette entries are asked of the terminal outside tmux,
// through tmux (TmuxOutsideQueries), rather than of the terminal the show
// writes to: inside tmux, as its variable tells, and not in GNU screen
// within it, which would print the passthrough.
bool PaletteAskedThroughTmux(char** environment);

// How many palette entries the start asks for, from kFirstPaletteEntry on:
// those of palette mode, where the queries may be sent. Answers for other
// entries are none the profile takes.
int PaletteEntriesAsked(char** environment);

// How long the start waits for replies from a terminal that gives none;
// the device-attributes reply ends the wait at once. A terminal answers in
// a few milliseconds, over SSH in a round trip; replies that come later
// never reach the keys (the key decoder swallows them), and once their
// device attributes have come the host makes the profile anew from them.
constexpr std::chrono::milliseconds kReplyWait{90};

}  // namespace corvantis
