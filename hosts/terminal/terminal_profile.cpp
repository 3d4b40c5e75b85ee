#include "hosts/terminal/terminal_profile.h"

#include <chafa.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "hosts/terminal/terminal_painter.h"
#include "platform/display.h"

namespace corvantis {

namespace {

// The value of `name` in `environment`; null where it is not set.
const char* Lookup(char** environment, std::string_view name) {
  for (char** entry = environment; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text = *entry;
    if (text.size() > name.size() && text.starts_with(name) && text[name.size()] == '=')
      return *entry + name.size() + 1;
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

// tmux applies OSC 4 within a pane, and repaints the pane, from 3.3 on.
constexpr int kTmuxWithPanePalettes = 303;

}  // namespace

bool QueriesPrintable(char** environment) {
  return !Variable(environment, "TERM").starts_with("linux");
}

int PaletteEntriesAsked(char** environment) {
  return QueriesPrintable(environment) ? kAttributeCount : 0;
}

TerminalProfile::TerminalProfile(const TerminalReplies& replies, char** environment,
                                 int tmuxVersion) {
  ChafaTermDb* db = chafa_term_db_get_default();
  info_ = chafa_term_db_detect(db, environment);
  const std::string_view term = Variable(environment, "TERM");

  const int tmux = TmuxVersion(replies.version) >= 0 ? TmuxVersion(replies.version)
                   : Has(environment, "TMUX")        ? tmuxVersion
                                                     : -1;
  abilities_.multiplexed = tmux >= 0 || Has(environment, "TMUX") || Has(environment, "STY") ||
                           term.starts_with("screen") || term.starts_with("tmux");
  abilities_.sixel =
      replies.sixel || chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_SIXELS) != FALSE;
  abilities_.kitty =
      replies.kittyGraphics ||
      chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1) != FALSE;

  // The colours told of the entries asked for, by attribute; an answer for
  // any other entry is none to a query of the show's.
  std::array<std::string_view, kAttributeCount> told{};
  const auto asked = static_cast<std::size_t>(PaletteEntriesAsked(environment));
  for (std::size_t a = 0; a < asked; ++a) told[a] = replies.palette[kFirstPaletteEntry + a];
  const bool paletteAnswered =
      std::ranges::any_of(told, [](std::string_view colour) { return !colour.empty(); });
  // A terminal that tells its palette entries lets them be set; inside a
  // multiplexer it is the multiplexer that must take them.
  if (abilities_.multiplexed)
    abilities_.settablePalette = tmux >= kTmuxWithPanePalettes && !Has(environment, "STY");
  else
    abilities_.settablePalette = paletteAnswered;

  if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT) != FALSE)
    depth_ = ColourDepth::kDirect;
  else if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_SET_COLOR_FG_256) != FALSE)
    depth_ = ColourDepth::k256;
  // A name that promises 256 colours promises no more; 24-bit colour is
  // told by COLORTERM (which the database reads too) or the reply below.
  const std::string_view colourTerm = Variable(environment, "COLORTERM");
  if (depth_ == ColourDepth::kDirect && term.ends_with("256color") && colourTerm != "truecolor" &&
      colourTerm != "24bit")
    depth_ = ColourDepth::k256;
  // A terminal that reports entries past the first 16 has 256 of them.
  if (depth_ == ColourDepth::k16 && paletteAnswered) depth_ = ColourDepth::k256;
  if (DirectColourByVersion(replies.version)) depth_ = ColourDepth::kDirect;
  // The sequences for a depth the database did not know for this name.
  ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(db);
  chafa_term_info_supplement(info_, fallback);
  chafa_term_info_unref(fallback);

  if (abilities_.settablePalette) {
    // Each entry told set back to its colour; the others, whose colour is
    // not known, back to the terminal's own (OSC 104) rather than guessed.
    // One entry to a sequence, those set before those reset.
    std::string resets;
    for (int a = 0; a < kAttributeCount; ++a) {
      const std::string_view colour = told[static_cast<std::size_t>(a)];
      if (colour.empty())
        AppendPaletteReset(resets, kFirstPaletteEntry + a);
      else
        AppendPaletteEntry(paletteRestore_, kFirstPaletteEntry + a, colour);
    }
    paletteRestore_ += resets;
  }
}

TerminalProfile::~TerminalProfile() { chafa_term_info_unref(info_); }

}  // namespace corvantis
