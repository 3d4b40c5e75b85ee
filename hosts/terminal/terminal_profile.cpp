// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_profile.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_tmux.h"
#include "platform/display.h"

namespace corvantis {

namespace {

// The value of `name` in `environment`; null where it is not set.
const char* Lookup(char** environment, std::string_view name) {
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=') {
      return *entry + name.size() + 1;
    }
  }
  return nullptr;
}

bool Has(char** environment, std::string_view name) { return Lookup(environment, name) != nullptr; }

std::string_view Variable(char** environment, std::string_view name) {
  const char* value = Lookup(environment, name);
  return value == nullptr ? std::string_view() : std::string_view(value);
}

// Terminals whose XTVERSION names them and that all take 24-bit colours,
// whatever TERM says.
bool DirectColourByVersion(std::string_view version) {
  for (const std::string_view name : {"XTerm(", "kitty(", "WezTerm", "foot("}) {
    if (version.starts_with(name)) return true;
  }
  return false;
}

// tmux, as the environment or its answer tells.
bool InTmux(const TerminalReplies& replies, char** environment) {
  return Has(environment, "TMUX") || TmuxVersion(replies.version) >= 0;
}

// A multiplexer between the show and the terminal: tmux or screen.
bool Multiplexed(const TerminalReplies& replies, char** environment) {
  const std::string_view term = Variable(environment, "TERM");
  return InTmux(replies, environment) || Has(environment, "STY") || term.starts_with("screen") ||
         term.starts_with("tmux");
}

// GNU screen: by its variable, else by the name it gives the terminal where
// tmux is not the one that uses it.
bool InGnuScreen(const TerminalReplies& replies, char** environment) {
  return Has(environment, "STY") ||
         (Variable(environment, "TERM").starts_with("screen") && !InTmux(replies, environment));
}

// Images: what the terminal answered, else what its name promises.
bool HasSixel(const TerminalReplies& replies, ChafaTermInfo* info) {
  return replies.sixel || chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS) != FALSE;
}

bool HasKittyGraphics(const TerminalReplies& replies, ChafaTermInfo* info) {
  return replies.kittyGraphics ||
         chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) != FALSE;
}

// The colours told of the entries asked for, by attribute; an answer for
// any other entry is none to a query of the show's.
using ToldEntries = std::array<std::string_view, kAttributeCount>;

ToldEntries ToldPaletteEntries(const TerminalReplies& replies, char** environment) {
  ToldEntries told{};
  const auto asked = static_cast<std::size_t>(PaletteEntriesAsked(environment));
  for (std::size_t a = 0; a < asked; ++a) told[a] = replies.palette[kFirstPaletteEntry + a];
  return told;
}

bool AnyTold(const ToldEntries& told) {
  return std::ranges::any_of(told, [](std::string_view colour) { return !colour.empty(); });
}

// The colour depth libchafa's database knows for the terminal's name and
// environment, corrected by what the name cannot promise and by what the
// terminal said.
ColourDepth DecideDepth(const TerminalReplies& replies, char** environment, ChafaTermInfo* info,
                        const ToldEntries& told) {
  ColourDepth depth = ColourDepth::k16;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT) != FALSE) {
    depth = ColourDepth::kDirect;
  } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FG_256) != FALSE) {
    depth = ColourDepth::k256;
  }
  // A name that promises 256 colours promises no more; 24-bit colour is
  // told by COLORTERM (which the database reads too) or the reply below.
  const std::string_view term = Variable(environment, "TERM");
  const std::string_view colourTerm = Variable(environment, "COLORTERM");
  if (depth == ColourDepth::kDirect && term.ends_with("256color") && colourTerm != "truecolor" &&
      colourTerm != "24bit") {
    depth = ColourDepth::k256;
  }
  // A terminal that reports entries past the first 16 has 256 of them.
  if (depth == ColourDepth::k16 && AnyTold(told)) depth = ColourDepth::k256;
  if (DirectColourByVersion(replies.version)) depth = ColourDepth::kDirect;
  // GNU screen passes 256 colours on where it names the terminal for them
  // (screen.xterm-256color), else it makes 16 of them its own way, in which
  // the picture's black margins and streaks turn white. tmux passes a colour
  // number on as it is, where a 24-bit colour takes half as many bytes
  // again on the terminal outside.
  if (InGnuScreen(replies, environment) && !term.ends_with("256color")) {
    depth = ColourDepth::k16;
  } else if (Multiplexed(replies, environment)) {
    depth = std::min(depth, ColourDepth::k256);
  }
  return depth;
}

// The sequences for a depth the database did not know for this name.
void SupplementSequences(ChafaTermInfo* info) {
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  chafa_term_info_supplement(info, fallback);
  chafa_term_info_unref(fallback);
}

// Each entry told set back to its colour; the others, whose colour is not
// known, back to the terminal's own (OSC 104) rather than guessed. One
// entry to a sequence, those set before those reset; through tmux, in one
// passthrough.
std::string PaletteRestoreBytes(const ToldEntries& told, bool throughTmux) {
  std::string restore;
  std::string resets;
  for (int a = 0; a < kAttributeCount; ++a) {
    const std::string_view colour = told[static_cast<std::size_t>(a)];
    if (colour.empty()) {
      AppendPaletteReset(resets, kFirstPaletteEntry + a);
    } else {
      AppendPaletteEntry(restore, kFirstPaletteEntry + a, colour);
    }
  }
  if (!throughTmux) return restore + resets;
  std::string wrapped;
  AppendTmuxPassthrough(wrapped, restore + resets);
  return wrapped;
}

}  // namespace

bool QueriesPrintable(char** environment) {
  return !Variable(environment, "TERM").starts_with("linux");
}

bool KittyQueryWanted(char** environment) {
  return QueriesPrintable(environment) && !Multiplexed(TerminalReplies{}, environment);
}

bool PaletteAskedThroughTmux(char** environment) {
  return QueriesPrintable(environment) && Has(environment, "TMUX") && !Has(environment, "STY");
}

int PaletteEntriesAsked(char** environment) {
  return QueriesPrintable(environment) ? kAttributeCount : 0;
}

TerminalProfile::TerminalProfile(const TerminalReplies& replies, char** environment,
                                 const TerminalText& text)
    : info_(chafa_term_db_detect(chafa_term_db_get_default(), environment)) {
  const ToldEntries told = ToldPaletteEntries(replies, environment);
  // What the terminal's name promises is read before the fallback's
  // sequences fill in the rest below.
  abilities_.multiplexed = Multiplexed(replies, environment);
  abilities_.tmux = InTmux(replies, environment) && !InGnuScreen(replies, environment);
  abilities_.sixel = HasSixel(replies, info_);
  abilities_.kitty = HasKittyGraphics(replies, info_);
  // A terminal that tells its palette entries lets them be set; not so
  // inside a multiplexer (screen keeps them, tmux repaints its whole pane on
  // the terminal outside for each). tmux passes them on to the terminal
  // outside, though, where it passed the queries and the answers through.
  const bool throughTmux = PaletteAskedThroughTmux(environment) && abilities_.tmux;
  abilities_.settablePalette = !abilities_.multiplexed && AnyTold(told);
  abilities_.paletteThroughTmux = throughTmux && AnyTold(told);
  if (abilities_.paletteThroughTmux) {
    abilities_.outsideColumns = replies.textColumns;
    abilities_.outsideRows = replies.textRows;
  }
  depth_ = DecideDepth(replies, environment, info_, told);
  SupplementSequences(info_);
  if (abilities_.settablePalette || abilities_.paletteThroughTmux) {
    paletteRestore_ = PaletteRestoreBytes(told, abilities_.paletteThroughTmux);
  }
  const bool console = OnLinuxConsole(environment, text.virtualConsole);
  characters_ = ChooseCellCharacters(console, text.fontMap, text.codeset);
  // The console's own palette, but for a multiplexer between, which would
  // have to pass it on.
  if (console && !abilities_.multiplexed) {
    abilities_.consolePalette = true;
    abilities_.settablePalette = false;
    depth_ = ColourDepth::k16;
    UseConsoleSequences(info_);
    paletteRestore_ = kConsolePaletteReset;
  }
}

TerminalProfile::~TerminalProfile() { chafa_term_info_unref(info_); }

}  // namespace corvantis
