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

// tmux applies OSC 4 within a pane, and repaints the pane, from 3.3 on.
constexpr int kTmuxWithPanePalettes = 303;

// The tmux the show runs in, as TmuxVersion has it: as it told, else as
// `tmux -V` said where TMUX is set (`tmuxVersion`); -1 for none.
int TmuxInUse(const TerminalReplies& replies, char** environment, int tmuxVersion) {
  const int told = TmuxVersion(replies.version);
  if (told >= 0) return told;
  return Has(environment, "TMUX") ? tmuxVersion : -1;
}

// A multiplexer between the show and the terminal: tmux or screen.
bool Multiplexed(char** environment, int tmux) {
  const std::string_view term = Variable(environment, "TERM");
  return tmux >= 0 || Has(environment, "TMUX") || Has(environment, "STY") ||
         term.starts_with("screen") || term.starts_with("tmux");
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

// A terminal that tells its palette entries lets them be set; inside a
// multiplexer it is the multiplexer that must take them.
bool PaletteSettable(char** environment, bool multiplexed, int tmux, const ToldEntries& told) {
  if (multiplexed) return tmux >= kTmuxWithPanePalettes && !Has(environment, "STY");
  return AnyTold(told);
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
// entry to a sequence, those set before those reset.
std::string PaletteRestoreBytes(const ToldEntries& told) {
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
  return restore + resets;
}

}  // namespace

bool QueriesPrintable(char** environment) {
  return !Variable(environment, "TERM").starts_with("linux");
}

bool KittyQueryWanted(char** environment) {
  return QueriesPrintable(environment) && !Multiplexed(environment, -1);
}

int PaletteEntriesAsked(char** environment) {
  return QueriesPrintable(environment) ? kAttributeCount : 0;
}

TerminalProfile::TerminalProfile(const TerminalReplies& replies, char** environment,
                                 int tmuxVersion, const TerminalText& text)
    : info_(chafa_term_db_detect(chafa_term_db_get_default(), environment)) {
  const int tmux = TmuxInUse(replies, environment, tmuxVersion);
  const ToldEntries told = ToldPaletteEntries(replies, environment);
  // What the terminal's name promises is read before the fallback's
  // sequences fill in the rest below.
  abilities_.multiplexed = Multiplexed(environment, tmux);
  abilities_.sixel = HasSixel(replies, info_);
  abilities_.kitty = HasKittyGraphics(replies, info_);
  abilities_.settablePalette = PaletteSettable(environment, abilities_.multiplexed, tmux, told);
  depth_ = DecideDepth(replies, environment, info_, told);
  SupplementSequences(info_);
  if (abilities_.settablePalette) paletteRestore_ = PaletteRestoreBytes(told);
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
