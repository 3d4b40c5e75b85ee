// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_console_font.h"

#include <chafa.h>
#include <gtest/gtest.h>
#include <linux/kd.h>
#include <pty.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_painter.h"
#include "hosts/terminal/terminal_profile.h"
#include "platform/utf8.h"
#include "scene/picture_roles.h"
#include "tests/scene/finished_picture.h"

namespace corvantis {
namespace {

// The console's side of GIO_UNIMAP, as the kernel answers it: the count of
// its map's entries always, the entries as far as the room given takes
// them, and ENOMEM where there was too little. `grow` entries more appear
// after each answer, as when a font is loaded meanwhile.
struct FakeConsole {
  std::vector<unipair> map;
  int grow = 0;
  int failure = 0;  // the errno of every call, where not 0
  int calls = 0;
  std::size_t largestRoom = 0;

  int operator()(unimapdesc& description) {
    ++calls;
    if (failure != 0) return failure;
    const std::size_t room = description.entry_ct;
    largestRoom = std::max(largestRoom, room);
    std::copy_n(map.begin(), std::min(room, map.size()), description.entries);
    description.entry_ct = static_cast<unsigned short>(map.size());
    const int answer = map.size() <= room ? 0 : ENOMEM;
    for (int n = 0; n < grow; ++n) {
      map.push_back(unipair{static_cast<unsigned short>(0x2500 + map.size()), 1});
    }
    return answer;
  }
};

std::vector<unipair> FixtureMap() {
  // Two code points for one glyph, one code point twice, in no order.
  return {{0x2592, 177}, {U'A', 65},    {0x2588, 219}, {0x0391, 65},
          {U'A', 65},    {0x2580, 223}, {U' ', 32}};
}

TEST(ReadFontMap, ReadsEveryCodePointOnceInOrder) {
  FakeConsole console{FixtureMap()};
  const auto points = ReadFontMap(std::ref(console));
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(*points, (std::vector<char32_t>{U' ', U'A', 0x0391, 0x2580, 0x2588, 0x2592}));
  EXPECT_EQ(console.calls, 2) << "the count, then the entries";
  EXPECT_EQ(console.largestRoom, FixtureMap().size());
}

TEST(ReadFontMap, NothingWhereTheMapCannotBeRead) {
  FakeConsole notAConsole{FixtureMap()};
  notAConsole.failure = ENOTTY;
  EXPECT_FALSE(ReadFontMap(std::ref(notAConsole)).has_value());
  FakeConsole empty;
  EXPECT_FALSE(ReadFontMap(std::ref(empty)).has_value()) << "a console without a map";
}

TEST(ReadFontMap, AsksAgainForAMapThatGrew) {
  FakeConsole console{FixtureMap()};
  console.grow = 3;  // after the count, and once more
  const auto points = ReadFontMap([&](unimapdesc& description) {
    const int answer = console(description);
    if (console.calls >= 2) console.grow = 0;
    return answer;
  });
  ASSERT_TRUE(points.has_value());
  EXPECT_EQ(points->size(), 6U + 6U) << "the fixture's six and the six that came";
}

// A count from the kernel is no more than the field holds, and entries are
// taken only as far as there was room for them: a map that keeps growing,
// or a count that says more than was copied, ends the reading after a few
// tries with no map.
TEST(ReadFontMap, BelievesNoCountBeyondTheRoomGiven) {
  FakeConsole growing{FixtureMap()};
  growing.grow = 1000;
  EXPECT_FALSE(ReadFontMap(std::ref(growing)).has_value());
  EXPECT_LE(growing.calls, 5);
  EXPECT_LE(growing.largestRoom, std::numeric_limits<unsigned short>::max());

  int calls = 0;
  std::size_t largestRoom = 0;
  const auto lying = ReadFontMap([&](unimapdesc& description) {
    ++calls;
    largestRoom = std::max<std::size_t>(largestRoom, description.entry_ct);
    // Success, and always more than there was room for.
    description.entry_ct = std::numeric_limits<unsigned short>::max();
    return 0;
  });
  EXPECT_LE(calls, 5);
  EXPECT_LE(largestRoom, std::numeric_limits<unsigned short>::max());
  if (lying.has_value()) {
    EXPECT_EQ(*lying, std::vector<char32_t>{0}) << "only the room's zeros";
  }
}

TEST(IsVirtualConsole, NotAPseudoTerminalNorAPipe) {
  int master = -1;
  int slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  EXPECT_FALSE(IsVirtualConsole(slave));
  EXPECT_FALSE(IsVirtualConsole(master));
  close(master);
  close(slave);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  EXPECT_FALSE(IsVirtualConsole(pipeEnds[1]));
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(OnLinuxConsole, ByTermOrByTheTerminal) {
  char linux[] = "TERM=linux";
  char linux16[] = "TERM=linux-16color";
  char xterm[] = "TERM=xterm-256color";
  char* onLinux[] = {linux, nullptr};
  char* onLinux16[] = {linux16, nullptr};
  char* inXterm[] = {xterm, nullptr};
  EXPECT_TRUE(OnLinuxConsole(onLinux, false));
  EXPECT_TRUE(OnLinuxConsole(onLinux16, false));
  EXPECT_FALSE(OnLinuxConsole(inXterm, false));
  EXPECT_TRUE(OnLinuxConsole(inXterm, true)) << "a virtual console whatever TERM says";
}

TEST(IsUtf8Codeset, ByItsNamesOnly) {
  for (const char* name : {"UTF-8", "utf-8", "UTF8", "utf8"}) EXPECT_TRUE(IsUtf8Codeset(name));
  for (const char* name : {"ANSI_X3.4-1968", "ISO-8859-1", "UTF-16", "", "UTF-8X"}) {
    EXPECT_FALSE(IsUtf8Codeset(name)) << name;
  }
}

// The user's locale is read without becoming the process's: the show's own
// stays "C".
TEST(LocaleCodeset, TheUsersWithoutTakingIt) {
  const char* before = std::getenv("LC_ALL");
  const std::string saved = before != nullptr ? before : "";
  struct Case {
    const char* locale;
    const char* codeset;
  };
  for (const Case& c : {Case{"C", "ANSI_X3.4-1968"}, Case{"POSIX", "ANSI_X3.4-1968"},
                        Case{"C.UTF-8", "UTF-8"}, Case{"xx_NO.SUCH-LOCALE", "ANSI_X3.4-1968"}}) {
    setenv("LC_ALL", c.locale, 1);
    EXPECT_EQ(LocaleCodeset(), c.codeset) << c.locale;
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
  }
  if (before != nullptr) {
    setenv("LC_ALL", saved.c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

std::string Written(const CellCharacters& characters, std::u32string_view symbols) {
  std::string out;
  for (const char32_t symbol : symbols) characters.Append(out, symbol);
  return out;
}

TEST(ChooseCellCharacters, AnySymbolInUtf8OutsideTheConsole) {
  const CellCharacters any = ChooseCellCharacters(false, std::nullopt, "UTF-8");
  EXPECT_FALSE(any.Restricted());
  EXPECT_TRUE(any.Allows(U'\u28FF'));
  EXPECT_EQ(Written(any, U"\u2580\u28FF"), "\u2580\u28FF");
}

TEST(ChooseCellCharacters, TheConsoleFontsMapWhereItWasRead) {
  std::vector<char32_t> font = {U'A', U'/', 0x2580, 0x2588, 0x4E00};
  const CellCharacters characters = ChooseCellCharacters(true, font, "UTF-8");
  ASSERT_TRUE(characters.Restricted());
  // The font's, of the picture's candidates, and the space.
  EXPECT_EQ(characters.Allowed(), (std::vector<char32_t>{U' ', U'/', U'A', 0x2580, 0x2588}));
  EXPECT_EQ(Written(characters, U"\u2580/\u2591"), "\u2580/ ") << "one not allowed is a space";
}

TEST(ChooseCellCharacters, TheCommonOnesWhereTheFontCannotBeAsked) {
  const CellCharacters characters = ChooseCellCharacters(true, std::nullopt, "UTF-8");
  EXPECT_EQ(characters.Allowed(), CommonConsoleCharacters());
  for (const char32_t symbol : {U'\u2588', U'\u2591', U'\u2592', U'~', U' '}) {
    EXPECT_TRUE(characters.Allows(symbol)) << static_cast<unsigned>(symbol);
  }
  for (const char32_t symbol : {U'\u2593', U'\u2580', U'\u258C', U'\u2800', U'\u00B7'}) {
    EXPECT_FALSE(characters.Allows(symbol)) << static_cast<unsigned>(symbol);
  }
}

// Outside UTF-8 a symbol is the byte the locale's set has for it; where the
// set has no such symbol, ASCII is left.
TEST(ChooseCellCharacters, TheLocalesCharacterSetAByteEach) {
  struct Case {
    bool console;
    const char* codeset;
    std::u32string_view symbols;
    std::string bytes;
    std::u32string_view notAllowed;
  };
  const Case cases[] = {
      {false, "ANSI_X3.4-1968", U"/_|", "/_|", U"\u2588\u00E9\u2800"},
      {false, "ISO-8859-1", U"\u00B7/", "\xB7/", U"\u2588\u2591"},
      {true, "ISO-8859-1", U"/", "/", U"\u2588\u00B7"},
      // Code page 437 has the shades and half blocks; its letters at
      // 0x80..0x9F would be C1 controls to a terminal.
      {false, "IBM437", U"\u2591\u2588\u2580", "\xB0\xDB\xDF", U"\u00C7\u2800"},
      {false, "NO-SUCH-SET", U"/", "/", U"\u2588\u00E9"},
  };
  for (const Case& c : cases) {
    const CellCharacters characters = ChooseCellCharacters(c.console, std::nullopt, c.codeset);
    EXPECT_TRUE(characters.Restricted()) << c.codeset;
    EXPECT_EQ(Written(characters, c.symbols), c.bytes) << c.codeset;
    for (const char32_t symbol : c.notAllowed) {
      EXPECT_FALSE(characters.Allows(symbol)) << c.codeset << " " << static_cast<unsigned>(symbol);
    }
    for (const char32_t symbol : characters.Allowed()) {
      std::string out;
      characters.Append(out, symbol);
      ASSERT_EQ(out.size(), 1U) << c.codeset;
      const auto byte = static_cast<unsigned char>(out[0]);
      EXPECT_TRUE(byte >= 0x20 && byte != 0x7F && (byte < 0x80 || byte >= 0xA0)) << c.codeset;
    }
  }
}

TEST(AppendConsolePaletteRgb, OneHexDigitForTheColourAndSixForItsValue) {
  std::string out;
  AppendConsolePaletteRgb(out, 13, 0xE72828);
  AppendConsolePaletteRgb(out, 0, 0x000000);
  EXPECT_EQ(out, "\x1b]Pde72828\x1b]P0000000");
}

// The picture on the Linux console, in its font's characters and its
// palette.
class ConsolePaletteTest : public testing::Test {
 protected:
  static constexpr TerminalSize kConsole{100, 37, 0, 0};

  ConsolePaletteTest() {
    DrawFinishedPicture(display_);
    char term[] = "TERM=linux";
    char* environment[] = {term, nullptr};
    profile_ = std::make_unique<TerminalProfile>(TerminalReplies{}, environment);
  }

  TerminalPainter MakePainter(const CellCharacters& characters) const {
    return TerminalPainter(ChooseGraphics(profile_->Abilities(), kConsole), kConsole,
                           profile_->Info(), profile_->Depth(), characters);
  }

  Display display_;
  std::unique_ptr<TerminalProfile> profile_;
};

// The text of `bytes`: what is no escape sequence.
std::u32string TextOf(std::string_view bytes) {
  std::u32string text;
  std::size_t at = 0;
  while (at < bytes.size()) {
    if (bytes[at] == '\x1b') {
      if (bytes.substr(at, 3) == "\x1b]P") {
        at += 10;
      } else if (bytes.substr(at, 2) == "\x1b[") {
        at += 2;
        while (at < bytes.size() && (bytes[at] < 0x40 || bytes[at] > 0x7E)) ++at;
        ++at;
      } else {
        ADD_FAILURE() << "unexpected escape at " << at;
        ++at;
      }
      continue;
    }
    text.push_back(NextUtf8Character(bytes, at));
  }
  return text;
}

// Every SGR's numbers in `bytes`.
std::vector<std::string> Sgrs(const std::string& bytes) {
  std::vector<std::string> sgrs;
  for (std::size_t at = bytes.find("\x1b["); at != std::string::npos;
       at = bytes.find("\x1b[", at + 1)) {
    const std::size_t end =
        bytes.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", at + 2);
    if (end != std::string::npos && bytes[end] == 'm')
      sgrs.push_back(bytes.substr(at + 2, end - at - 2));
  }
  return sgrs;
}

TEST_F(ConsolePaletteTest, DrawsInTheConsolesColoursAndCharactersOnBlack) {
  ASSERT_EQ(ChooseGraphics(profile_->Abilities(), kConsole), TerminalGraphics::kConsolePalette);
  const CellCharacters characters = ChooseCellCharacters(true, std::nullopt, "UTF-8");
  TerminalPainter painter = MakePainter(characters);
  std::string first;
  painter.Paint(display_, first);
  // The 16 colours first, each its own sequence, and no OSC 4.
  ASSERT_EQ(first.rfind("\x1b]P0000000\x1b]P1", 0), 0U);
  EXPECT_NE(first.find("\x1b]Pde72828"), std::string::npos) << "the frame's red";
  EXPECT_NE(first.find("\x1b]Pf6565f3"), std::string::npos) << "the banner's blue";
  EXPECT_EQ(first.find("\x1b]4;"), std::string::npos);
  const std::u32string text = TextOf(first);
  EXPECT_GT(text.size(), 1000U);
  std::set<char32_t> seen(text.begin(), text.end());
  for (const char32_t symbol : seen) {
    EXPECT_TRUE(characters.Allows(symbol)) << "U+" << std::hex << static_cast<unsigned>(symbol);
  }
  EXPECT_TRUE(seen.count(U'\u2588') != 0) << "the banner's and frame's blocks";
  for (const std::string& sgr : Sgrs(first)) {
    // No reverse video, no colour but the 16; a foreground sets the
    // intensity with it, and the only background is black.
    EXPECT_EQ(sgr.find("38;"), std::string::npos) << sgr;
    EXPECT_EQ(sgr.find("48;"), std::string::npos) << sgr;
    EXPECT_NE(sgr, "7") << sgr;
    for (std::size_t at = 0; at < sgr.size();) {
      const std::size_t end = std::min(sgr.find(';', at), sgr.size());
      const int n = std::stoi(sgr.substr(at, end - at));
      EXPECT_FALSE((n >= 41 && n <= 47) || (n >= 100 && n <= 107)) << "background in " << sgr;
      if ((n >= 30 && n <= 37) || (n >= 90 && n <= 97)) {
        EXPECT_EQ(sgr.rfind("22;", 0), 0U) << "no intensity set before " << sgr;
      }
      at = end + 1;
    }
  }
}

// A console in a framebuffer recolours nothing it has drawn: a pass sets
// the two colours that changed and sends again every cell that shows one
// of them, and no other.
TEST_F(ConsolePaletteTest, APassSetsTwoColoursAndSendsTheirCellsAgain) {
  TerminalPainter painter = MakePainter(ChooseCellCharacters(true, std::nullopt, "UTF-8"));
  std::string bytes;
  painter.Paint(display_, bytes);
  const PictureLayout& layout = painter.Layout();
  int lit = kFirstRingAttribute;
  for (int pass = 0; pass < 12; ++pass) {
    const int dark = lit;
    StepPaletteRing(display_, lit);
    bytes.clear();
    painter.Paint(display_, bytes);
    const std::string sets = std::string("\x1b]P") + "0123456789abcdef"[std::min(dark, lit)] +
                             (dark < lit ? "000000" : "ffffff") + "\x1b]P" +
                             "0123456789abcdef"[std::max(dark, lit)] +
                             (dark < lit ? "ffffff" : "000000");
    ASSERT_EQ(bytes.rfind(sets, 0), 0U) << "pass " << pass;
    std::size_t showing = 0;
    for (int y = 0; y < layout.rows; ++y) {
      for (int x = 0; x < layout.columns; ++x) {
        const TerminalCell cell = painter.Shown(x, y);
        const auto shows = [&](int a) {
          const auto entry = static_cast<std::uint32_t>(a);
          return (cell.symbol != U' ' && cell.foreground == entry) ||
                 (cell.symbol != U'\u2588' && cell.background == entry);
        };
        if (shows(dark) || shows(lit)) ++showing;
      }
    }
    EXPECT_GT(showing, 50U) << "pass " << pass;
    EXPECT_EQ(TextOf(bytes).size(), showing) << "pass " << pass;
  }
}

// Outside UTF-8 the cells are a byte each, in the locale's set.
TEST_F(ConsolePaletteTest, WritesTheLocalesBytes) {
  const CellCharacters ascii = ChooseCellCharacters(true, std::nullopt, "ANSI_X3.4-1968");
  TerminalPainter painter = MakePainter(ascii);
  std::string bytes;
  painter.Paint(display_, bytes);
  for (const char byte : bytes) ASSERT_LT(static_cast<unsigned char>(byte), 0x80U);
}

}  // namespace
}  // namespace corvantis
