// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_replies.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvantis {
namespace {

// What a real terminal answered, byte for byte, and what the reader must
// make of it.
struct ReplyCase {
  const char* name;
  std::string bytes;
  std::string keys;  // what passes on to the key decoder
  bool deviceAttributes;
  bool sixel;
  bool kitty;
  std::string version;
  int palette241Rgb;  // -1: not reported
};

const std::vector<ReplyCase>& ReplyCases() {
  static const std::vector<ReplyCase> cases = {
      {"PlainXterm",
       "\x1b]4;241;rgb:6262/6262/6262\x07\x1bP>|XTerm(379)\x1b\\"
       "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c",
       "", true, false, false, "XTerm(379)", 0x626262},
      {"XtermVt340HasSixel",
       "\x1b]4;241;rgb:6262/6262/6262\x07\x1bP>|XTerm(379)\x1b\\"
       "\x1b[?63;1;2;4;6;9;15;16;22;28c",
       "", true, true, false, "XTerm(379)", 0x626262},
      {"TmuxAnswersNoPalette", "\x1bP>|tmux 3.3a\x1b\\\x1b[?1;2c", "", true, false, false,
       "tmux 3.3a", -1},
      // A VT100's option bits are no attribute list: 4 there is no sixel.
      {"Vt100OptionBits", "\x1b[?1;4c", "", true, false, false, "", -1},
      {"LinuxConsole", "\x1b[?6c", "", true, false, false, "", -1},
      {"KittyGraphicsAndPaletteEndedBySt",
       "\x1b]4;241;rgb:ffff/0000/8080\x1b\\\x1b_Gi=31;OK\x1b\\\x1bP>|kitty(0.26.5)\x1b\\"
       "\x1b[?62;c",
       "", true, false, true, "kitty(0.26.5)", 0xFF0080},
      {"KittyGraphicsRefused", "\x1b_Gi=31;ENOTSUPPORTED:no\x1b\\\x1b[?62;22c", "", true, false,
       false, "", -1},
      // Keys typed while the replies come are kept, in order, whole.
      {"KeysAroundAndBetweenReplies",
       "q\x1b]4;241;rgb:0/0/0\x07"
       "f\x1b[A\x1bOQ\x1b[?64;4cs",
       "qf\x1b[A\x1bOQs", true, true, false, "", 0x000000},
      // A cursor position report is the last answer of the terminal outside
      // tmux; where it is a key (Shift+F3 in xterm), it is none the show
      // takes.
      {"AltKeyIsAKeyCursorReportAReply", "\x1bq\x1b[12;40R\x1b[?64c", "\x1bq", true, false, false,
       "", -1},
      {"NothingButKeys", "fs\xc3\xa9", "fs\xc3\xa9", false, false, false, "", -1},
      // A terminal that keeps quiet about the rest: no sentinel yet.
      {"PaletteOnlyNoSentinel", "\x1b]4;241;rgb:12/34/56\x07", "", false, false, false, "",
       0x123456},
      {"MalformedColourIsNoColour", "\x1b]4;241;rgb:zz/00/00\x07\x1b[?64c", "", true, false, false,
       "", -1},
  };
  return cases;
}

class ReplyReaderTest : public testing::TestWithParam<ReplyCase> {};

void Check(const ReplyCase& c, const TerminalReplies& replies, const std::string& keys) {
  EXPECT_EQ(keys, c.keys);
  EXPECT_EQ(replies.deviceAttributes, c.deviceAttributes);
  EXPECT_EQ(replies.sixel, c.sixel);
  EXPECT_EQ(replies.kittyGraphics, c.kitty);
  EXPECT_EQ(replies.version, c.version);
  EXPECT_EQ(ParseRgbColour(replies.palette[241]), c.palette241Rgb);
}

TEST_P(ReplyReaderTest, AllAtOnce) {
  const ReplyCase& c = GetParam();
  TerminalReplies replies;
  std::string keys;
  ReplyReader reader;
  reader.Feed(c.bytes, replies, keys);
  reader.Finish(keys);
  Check(c, replies, keys);
}

// A terminal's reply may arrive split anywhere; the outcome is the same.
TEST_P(ReplyReaderTest, ByteByByte) {
  const ReplyCase& c = GetParam();
  TerminalReplies replies;
  std::string keys;
  ReplyReader reader;
  for (const char byte : c.bytes) reader.Feed(std::string_view(&byte, 1), replies, keys);
  reader.Finish(keys);
  Check(c, replies, keys);
}

INSTANTIATE_TEST_SUITE_P(Terminals, ReplyReaderTest, testing::ValuesIn(ReplyCases()),
                         [](const testing::TestParamInfo<ReplyCase>& param) {
                           return std::string(param.param.name);
                         });

TEST(ReplyReader, PixelSizesAndSeveralPaletteEntriesInOneReply) {
  TerminalReplies replies;
  std::string keys;
  ReplyReader reader;
  reader.Feed("\x1b[4;564;704t\x1b[6;14;7t\x1b]4;240;rgb:00/00/00;255;rgb:ee/ee/ee\x07", replies,
              keys);
  EXPECT_EQ(keys, "");
  EXPECT_EQ(replies.windowPixelWidth, 704);
  EXPECT_EQ(replies.windowPixelHeight, 564);
  EXPECT_EQ(replies.cellPixelWidth, 7);
  EXPECT_EQ(replies.cellPixelHeight, 14);
  EXPECT_EQ(replies.palette[240], "rgb:00/00/00");
  EXPECT_EQ(replies.palette[255], "rgb:ee/ee/ee");
}

// Sizes in pixels are believed up to what a real screen has; beyond that,
// or beyond what an int holds, a reply tells nothing.
TEST(ReplyReader, PixelSizesBeyondAnyScreenAreIgnored) {
  struct Case {
    const char* bytes;
    int windowWidth;
    int windowHeight;
    int cellWidth;
    int cellHeight;
  };
  const Case cases[] = {
      {"\x1b[4;16384;16384t\x1b[6;512;512t", 16384, 16384, 512, 512},
      {"\x1b[4;3000;4000t\x1b[6;30;15t", 4000, 3000, 15, 30},
      {"\x1b[4;16385;100t\x1b[6;513;10t", 0, 0, 0, 0},
      {"\x1b[4;100;16385t\x1b[6;10;513t", 0, 0, 0, 0},
      {"\x1b[6;20000;20000t", 0, 0, 0, 0},
      {"\x1b[6;3000;3000t", 0, 0, 0, 0},
      {"\x1b[4;2147483647;2147483647t\x1b[6;2147483647;2147483647t", 0, 0, 0, 0},
      {"\x1b[4;2147483648;100t\x1b[6;99999999999999999999;10t", 0, 0, 0, 0},
      {"\x1b[6;-20;10t\x1b[4;0;100t", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    TerminalReplies replies;
    std::string keys;
    ReplyReader reader;
    reader.Feed(c.bytes, replies, keys);
    EXPECT_EQ(keys, "") << c.bytes;
    EXPECT_EQ(replies.windowPixelWidth, c.windowWidth) << c.bytes;
    EXPECT_EQ(replies.windowPixelHeight, c.windowHeight) << c.bytes;
    EXPECT_EQ(replies.cellPixelWidth, c.cellWidth) << c.bytes;
    EXPECT_EQ(replies.cellPixelHeight, c.cellHeight) << c.bytes;
  }
}

// An Escape typed alone stays unfinished until the wait ends, then is a key.
TEST(ReplyReader, LoneEscapeIsAKeyWhenTheWaitEnds) {
  TerminalReplies replies;
  std::string keys;
  ReplyReader reader;
  reader.Feed("\x1b", replies, keys);
  EXPECT_EQ(keys, "");
  reader.Finish(keys);
  EXPECT_EQ(keys, "\x1b");
}

TEST(ParseRgbColour, ScalesEveryDigitCount) {
  EXPECT_EQ(ParseRgbColour("rgb:f/8/0"), 0xFF8800);
  EXPECT_EQ(ParseRgbColour("rgb:ff/80/00"), 0xFF8000);
  EXPECT_EQ(ParseRgbColour("rgb:fff/800/000"), 0xFF8000);
  EXPECT_EQ(ParseRgbColour("rgb:ffff/8080/0000"), 0xFF8000);
  EXPECT_EQ(ParseRgbColour("rgb:ffff/8080"), -1);
  EXPECT_EQ(ParseRgbColour("rgb:1/2/3/4"), -1);
  EXPECT_EQ(ParseRgbColour("rgb:12345/0/0"), -1);
  EXPECT_EQ(ParseRgbColour("#ff8000"), -1);
}

TEST(TmuxVersion, ReadsTheReleaseFromXtversion) {
  EXPECT_EQ(TmuxVersion("tmux 3.3a"), 303);
  EXPECT_EQ(TmuxVersion("tmux 3.2"), 302);
  EXPECT_EQ(TmuxVersion("tmux next-3.4"), 304);
  EXPECT_EQ(TmuxVersion("XTerm(379)"), -1);
  EXPECT_EQ(TmuxVersion("tmux master"), -1);
}

// Each query's answer counts, the start's and those asked after each frame:
// the host waits for as many as it asked.
TEST(ReplyReader, CountsEveryDeviceAttributesReply) {
  TerminalReplies replies;
  ReplyReader reader;
  std::string keys;
  reader.Feed("\x1b[?64;4c", replies, keys);
  EXPECT_EQ(replies.deviceAttributesReplies, 1);
  reader.Feed("\x1b[?64;4c\x1b[?64;4c\x1b[?64", replies, keys);
  EXPECT_EQ(replies.deviceAttributesReplies, 3);
  reader.Feed(";4c", replies, keys);
  EXPECT_EQ(replies.deviceAttributesReplies, 4);
  EXPECT_EQ(keys, "");
}

TEST(StartupQueries, DeviceAttributesComeLastAsTheSentinel) {
  const std::string queries = StartupQueries(240, 2, true, true);
  EXPECT_EQ(queries.rfind("\x1b[c"), queries.size() - 3);
  // One entry to a query: some terminals answer only the first entry of a
  // query that asks for several, or none.
  EXPECT_NE(queries.find("\x1b]4;240;?\x07\x1b]4;241;?\x07"), std::string::npos);
  EXPECT_NE(queries.find("\x1b[>q"), std::string::npos);
  EXPECT_NE(queries.find("\x1b[14t\x1b[16t"), std::string::npos);
  EXPECT_NE(queries.find("\x1b_G"), std::string::npos);
  EXPECT_EQ(StartupQueries(240, 0, false, false).find("\x1b_G"), std::string::npos);
  EXPECT_EQ(StartupQueries(240, 0, false, false).find("\x1b]4"), std::string::npos);
  EXPECT_EQ(StartupQueries(240, 0, false, false).find("t\x1b"), std::string::npos);
}

// The text area in cells and the cursor position, as the terminal outside
// tmux answers them through it; sizes no terminal has are none.
TEST(ReplyReader, TextAreaAndCursorPosition) {
  struct Case {
    std::string bytes;
    int columns;
    int rows;
    bool cursor;
  };
  const std::vector<Case> cases = {
      {"\x1b[8;24;80t\x1b[5;7R", 80, 24, true},       {"\x1b[8;24;80t", 80, 24, false},
      {"\x1b[8;0;80t\x1b[1;1R", 0, 0, true},          {"\x1b[8;24;65536t", 0, 0, false},
      {"\x1b[8;2147483647;2147483647t", 0, 0, false}, {"\x1b[8;24t\x1b[5R", 0, 0, false},
  };
  for (const Case& c : cases) {
    TerminalReplies replies;
    std::string keys;
    ReplyReader reader;
    reader.Feed(c.bytes, replies, keys);
    reader.Finish(keys);
    EXPECT_EQ(replies.textColumns, c.columns) << c.bytes.substr(1);
    EXPECT_EQ(replies.textRows, c.rows) << c.bytes.substr(1);
    EXPECT_EQ(replies.cursorReported, c.cursor) << c.bytes.substr(1);
  }
}

}  // namespace
}  // namespace corvantis
