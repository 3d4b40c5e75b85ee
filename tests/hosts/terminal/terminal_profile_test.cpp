// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_profile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_painter.h"

namespace corvantis {
namespace {

// What the show makes of a terminal from its environment and its replies.
struct ProfileCase {
  const char* name;
  std::vector<std::string> environment;
  std::string replies;          // as the terminal sent them
  TerminalGraphics withPixels;  // chosen where the cell size in pixels is known
  TerminalGraphics withoutPixels;
  ColourDepth depth;
  std::string restore;  // the bytes that give the palette entries back; "" untouched
};

void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

// A colour of each entry's own, in the terminal's words: the digits differ
// in number between components, so that each must be given back as told.
std::string EntryColour(int entry) {
  char colour[32];
  std::snprintf(colour, sizeof colour, "rgb:%04x/%02x/%x", entry * 0x101, 255 - entry, entry % 16);
  return colour;
}

// The terminal's answer for `entry`: its own colour, else `odd` as told.
std::string Answer(int entry, const char* odd = nullptr) {
  std::string answer = "\x1b]4;";
  answer += std::to_string(entry);
  answer += ';';
  answer += odd != nullptr ? std::string(odd) : EntryColour(entry);
  answer += '\x07';
  return answer;
}

// The answers for the entries from `first` up to `end`.
std::string AnswerEntries(int first, int end) {
  std::string replies;
  for (int entry = first; entry < end; ++entry) replies += Answer(entry);
  return replies;
}

std::string AnswerEveryEntry() { return AnswerEntries(240, 256); }

// The entries from `first` up to `end` set back to their own colours, one
// to a sequence.
std::string EntriesBack(int first, int end) {
  std::string restore;
  for (int entry = first; entry < end; ++entry) {
    restore += "\x1b]4;";
    restore += std::to_string(entry);
    restore += ';';
    restore += EntryColour(entry);
    restore += '\x07';
  }
  return restore;
}

std::string EveryEntryBack() { return EntriesBack(240, 256); }

// The entries from `first` up to `end` reset to the terminal's own colours,
// one to a sequence.
std::string EntriesReset(int first, int end) {
  std::string restore;
  for (int entry = first; entry < end; ++entry) {
    restore += "\x1b]104;";
    restore += std::to_string(entry);
    restore += '\x07';
  }
  return restore;
}

// The answers of a terminal that tells its palette in a form other than
// X11's: every entry answered, none readable.
std::string AnswerEveryEntryUnreadably() {
  std::string replies;
  for (int entry = 240; entry < 256; ++entry) replies += Answer(entry, "#102030");
  return replies;
}

// `sequences` in tmux's passthrough.
std::string Passthrough(const std::string& sequences) {
  std::string wrapped = "\x1bPtmux;";
  for (const char byte : sequences) {
    if (byte == '\x1b') wrapped += '\x1b';
    wrapped += byte;
  }
  return wrapped + "\x1b\\";
}

const std::vector<ProfileCase>& ProfileCases() {
  static const std::vector<ProfileCase> cases = {
      {"PlainXterm",
       {"TERM=xterm"},
       AnswerEveryEntry() + "\x1bP>|XTerm(379)\x1b\\\x1b[?64;1;2;6;9;15;22c",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::kDirect,
       EveryEntryBack()},
      {"XtermWithSixel",
       {"TERM=xterm"},
       AnswerEveryEntry() + "\x1bP>|XTerm(379)\x1b\\\x1b[?63;1;2;4;6;9c",
       TerminalGraphics::kSixel,
       TerminalGraphics::kPalette,
       ColourDepth::kDirect,
       EveryEntryBack()},
      // Some entries unanswered: those are reset rather than guessed, the
      // one told is set back.
      {"PartlyAnsweredPaletteResetsOnlyTheRest",
       {"TERM=xterm-256color"},
       "\x1b]4;241;rgb:00/00/00\x07\x1b[?62c",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       "\x1b]4;241;rgb:00/00/00\x07" + EntriesReset(240, 241) + EntriesReset(242, 256)},
      // Answers in forms that cannot be read (another notation, nothing,
      // five digits) lose only their own entries.
      {"UnreadableAnswersResetOnlyTheirEntries",
       {"TERM=xterm-256color"},
       Answer(240, "#ff0000") + Answer(241, "") + Answer(242, "rgb:12345/0/0") +
           AnswerEntries(243, 256) + "\x1b[?62c",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       EntriesBack(243, 256) + EntriesReset(240, 243)},
      // The wait for the replies ended after three answers.
      {"WaitEndedAfterThreeAnswers",
       {"TERM=xterm-256color"},
       AnswerEntries(240, 243),
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       EntriesBack(240, 243) + EntriesReset(243, 256)},
      // A second answer for an entry, typed or left over from another
      // program, changes neither the colour set back nor the mode.
      {"SecondAnswersChangeNoColour",
       {"TERM=xterm-256color"},
       AnswerEveryEntry() + Answer(241, "rgb:11/22/33") + Answer(250, "rgb:44/55/66") + "\x1b[?62c",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       EveryEntryBack()},
      {"SecondAnswerMakesNoPaletteMode",
       {"TERM=xterm-256color"},
       AnswerEveryEntryUnreadably() + Answer(241, "rgb:11/22/33") + "\x1b[?62c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      // The Linux console is asked for no entry: an answer typed during the
      // wait is none, and its own palette is given back, not the entry.
      {"AnswerNotAskedForOnTheLinuxConsole",
       {"TERM=linux"},
       Answer(241) + "\x1b[?6c",
       TerminalGraphics::kConsolePalette,
       TerminalGraphics::kConsolePalette,
       ColourDepth::k16,
       "\x1b]R"},
      // tmux repaints its pane on the terminal outside for every palette
      // entry set within it: cells there, in colour numbers, which tmux
      // passes on as they are (24-bit colours would cost more bytes).
      {"TmuxByItsReply",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      {"TmuxByItsVariable",
       {"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      // Over SSH from a pane: tmux by its answer alone.
      {"TmuxByItsReplyAlone",
       {"TERM=tmux-256color", "COLORTERM=truecolor"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      // The terminal outside answers through tmux (its pane allows
      // passthrough), and the pane of 100x40 fills it but for the status
      // line: its palette entries are set through tmux, and set back the
      // same way.
      {"TmuxPassingThePaletteOn",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEveryEntry() + "\x1b[8;41;100t\x1b[1;1R",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       Passthrough(EveryEntryBack())},
      {"TmuxPassingThePaletteOnZoomedWithoutStatusLine",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEntries(240, 241) + "\x1b[8;40;100t\x1b[1;1R",
       TerminalGraphics::kPalette,
       TerminalGraphics::kPalette,
       ColourDepth::k256,
       Passthrough(EntriesBack(240, 241) + EntriesReset(241, 256))},
      // Another pane beside the show's: cells, the palette left as it is
      // (set back to what it is on the way out, harmlessly).
      {"TmuxPassingThePaletteOnBesideAnotherPane",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEveryEntry() + "\x1b[8;41;201t\x1b[1;1R",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       Passthrough(EveryEntryBack())},
      // Another below it, or a terminal outside that told no size: cells.
      {"TmuxPassingThePaletteOnAboveAnotherPane",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEveryEntry() + "\x1b[8;43;100t\x1b[1;1R",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       Passthrough(EveryEntryBack())},
      {"TmuxPassingThePaletteOnWithoutASize",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEveryEntry() + "\x1b[1;1R",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       Passthrough(EveryEntryBack())},
      // GNU screen passes 256 colours on only where its name says so, and
      // 24-bit colours never, whatever COLORTERM the shell brought in.
      {"GnuScreen",
       {"TERM=screen", "STY=1234.pts-0.host"},
       "\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k16,
       ""},
      {"GnuScreenOverSsh",
       {"TERM=screen"},
       "\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k16,
       ""},
      {"GnuScreenIn256Colours",
       {"TERM=screen.xterm-256color", "STY=1234.pts-0.host", "COLORTERM=truecolor"},
       "\x1b[?1;2c",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      // tmux named for screen in GNU screen: screen's colours count, and no
      // palette is asked through tmux (screen would print the passthrough).
      {"TmuxInGnuScreen",
       {"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0", "STY=1234.pts-0.host"},
       "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c" + AnswerEveryEntry(),
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k16,
       ""},
      // The console's 16 colours are its palette, reset as a whole.
      {"LinuxConsole",
       {"TERM=linux"},
       "\x1b[?6c",
       TerminalGraphics::kConsolePalette,
       TerminalGraphics::kConsolePalette,
       ColourDepth::k16,
       "\x1b]R"},
      // Over SSH, with only TERM to go by and no answer at all.
      {"LinuxConsoleSilent",
       {"TERM=linux-16color"},
       "",
       TerminalGraphics::kConsolePalette,
       TerminalGraphics::kConsolePalette,
       ColourDepth::k16,
       "\x1b]R"},
      {"SilentTerminalWith256ColourName",
       {"TERM=xterm-256color"},
       "",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::k256,
       ""},
      {"SilentTerminalThatSaysTrueColour",
       {"TERM=xterm-256color", "COLORTERM=truecolor"},
       "",
       TerminalGraphics::kCells,
       TerminalGraphics::kCells,
       ColourDepth::kDirect,
       ""},
      {"KittyByItsReply",
       {"TERM=xterm-kitty"},
       AnswerEveryEntry() + "\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\\x1b[?62;c",
       TerminalGraphics::kKitty,
       TerminalGraphics::kPalette,
       ColourDepth::kDirect,
       EveryEntryBack()},
  };
  return cases;
}

class TerminalProfileTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(TerminalProfileTest, DecidesGraphicsColoursAndTheWayBack) {
  const ProfileCase& c = GetParam();
  std::vector<std::string> variables = c.environment;
  std::vector<char*> environment;
  for (std::string& variable : variables) environment.push_back(variable.data());
  environment.push_back(nullptr);
  TerminalReplies replies;
  std::string keys;
  ReplyReader reader;
  reader.Feed(c.replies, replies, keys);
  const TerminalProfile profile(replies, environment.data());
  EXPECT_EQ(ChooseGraphics(profile.Abilities(), {100, 40, 700, 560}), c.withPixels);
  EXPECT_EQ(ChooseGraphics(profile.Abilities(), {100, 40, 0, 0}), c.withoutPixels);
  EXPECT_EQ(profile.Depth(), c.depth);
  EXPECT_EQ(profile.PaletteRestore(), c.restore);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalProfileTest, testing::ValuesIn(ProfileCases()),
                         [](const testing::TestParamInfo<ProfileCase>& param) {
                           return std::string(param.param.name);
                         });

// Konsole answers palette queries but shows nothing of an OSC 4: its other
// answers (sixel in its device attributes, its sizes in pixels, kitty
// graphics) must give it pixels, never palette mode, whether it answers
// every entry asked or, as it does for a query that asks for several, the
// first alone; with only TERM to go by, as over SSH, and without the name
// it gives itself.
TEST(TerminalProfile, KonsoleGetsSixelByWhatItAnswers) {
  const std::string sizes = "\x1b[4;560;700t\x1b[6;14;7t";
  const std::string kitty = "\x1b_Gi=31;OK\x1b\\";
  const std::string attributes = "\x1b[?62;1;4c";
  const std::string named = "\x1bP>|Konsole 22.12.3\x1b\\";
  for (const std::string& palette : {AnswerEveryEntry(), Answer(240)}) {
    for (const std::string& version : {named, std::string()}) {
      std::string term = "TERM=xterm-256color";
      char* environment[] = {term.data(), nullptr};
      TerminalReplies replies;
      std::string keys;
      ReplyReader reader;
      reader.Feed(palette + kitty + version + sizes + attributes, replies, keys);
      const TerminalProfile profile(replies, environment);
      ASSERT_TRUE(profile.Abilities().settablePalette) << "its palette answers count";
      // Where the kernel knows no pixels the host takes the cell's told.
      const TerminalSize told{100, 40, replies.cellPixelWidth * 100, replies.cellPixelHeight * 40};
      EXPECT_EQ(ChooseGraphics(profile.Abilities(), told), TerminalGraphics::kSixel)
          << palette.size() << " bytes of palette answers, version \"" << version << '"';
      EXPECT_EQ(ChooseGraphics(profile.Abilities(), {100, 40, 800, 640}), TerminalGraphics::kSixel);
    }
  }
}

TEST(QueriesPrintable, NotOnTheLinuxConsole) {
  char linux[] = "TERM=linux";
  char xterm[] = "TERM=xterm";
  char* onConsole[] = {linux, nullptr};
  char* inXterm[] = {xterm, nullptr};
  EXPECT_FALSE(QueriesPrintable(onConsole));
  EXPECT_TRUE(QueriesPrintable(inXterm));
}

// Not through a multiplexer, which takes the image command for a title; the
// environment tells one before anything is asked.
TEST(KittyQueryWanted, NotOnTheConsoleNorThroughAMultiplexer) {
  struct Case {
    std::vector<std::string> environment;
    bool wanted;
  };
  const std::vector<Case> cases = {
      {{"TERM=xterm-kitty"}, true},
      {{"TERM=xterm-256color", "COLORTERM=truecolor"}, true},
      {{"TERM=linux"}, false},
      {{"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, false},
      {{"TERM=xterm-256color", "TMUX=/tmp/tmux-0/default,1,0"}, false},
      {{"TERM=screen.xterm-256color", "STY=1234.pts-0.host"}, false},
      {{"TERM=screen-256color"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.environment;
    std::vector<char*> environment;
    for (std::string& entry : storage) environment.push_back(entry.data());
    environment.push_back(nullptr);
    EXPECT_EQ(KittyQueryWanted(environment.data()), c.wanted) << c.environment.front();
  }
}

// The palette is asked of the terminal outside tmux where tmux's variable
// says the show is in it, and not in GNU screen within it, which would
// print the passthrough; never on the Linux console.
TEST(PaletteAskedThroughTmux, InTmuxAloneByItsVariable) {
  struct Case {
    std::vector<std::string> environment;
    bool throughTmux;
  };
  const std::vector<Case> cases = {
      {{"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0"}, true},
      {{"TERM=tmux-256color", "TMUX=/tmp/tmux-0/default,1,0"}, true},
      {{"TERM=tmux-256color"}, false},
      {{"TERM=screen", "TMUX=/tmp/tmux-0/default,1,0", "STY=1234.pts-0.host"}, false},
      {{"TERM=screen.xterm-256color", "STY=1234.pts-0.host"}, false},
      {{"TERM=linux", "TMUX=/tmp/tmux-0/default,1,0"}, false},
      {{"TERM=xterm-256color"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.environment;
    std::vector<char*> environment;
    for (std::string& entry : storage) environment.push_back(entry.data());
    environment.push_back(nullptr);
    EXPECT_EQ(PaletteAskedThroughTmux(environment.data()), c.throughTmux) << c.environment.front();
  }
}

}  // namespace
}  // namespace corvantis
