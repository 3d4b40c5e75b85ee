// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hosts/terminal/terminal_replies.h"
#include "platform/keyboard.h"

namespace corvantis {
namespace {

using Keys = std::vector<std::string>;
using std::chrono::milliseconds;

// Takes an unsigned char so that codes above 0x7F, such as 0x82, can be written plainly; the
// explicit length keeps a zero byte too.
std::string Char(unsigned char c) { return std::string(1, static_cast<char>(c)); }

// Feeds a new decoder and never calls Idle, so whatever the decoder still holds back for a quiet
// line is missing from the result.
Keys Decode(std::string_view bytes) {
  TerminalKeyDecoder decoder;
  Keys keys;
  decoder.Feed(bytes, keys);
  return keys;
}

// The same bytes arriving one read() at a time.
Keys DecodeByteByByte(std::string_view bytes) {
  // One decoder for all the bytes: what it knows of an unfinished sequence has to last from one
  // Feed to the next.
  TerminalKeyDecoder decoder;
  Keys keys;
  for (const char c : bytes) decoder.Feed(std::string_view(&c, 1), keys);
  return keys;
}

// `bytes` is a std::string because an input may contain a zero byte. `name` becomes part of the
// test's name, so it keeps to letters, digits and underscores and is unique within its table.
struct Case {
  const char* name;
  std::string bytes;
  Keys keys;
};

// GoogleTest finds this by the argument's type and prints the name in place of the raw escape
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<Case>& param) { return param.param.name; }

class DecodesWhole : public testing::TestWithParam<Case> {};

// Every case is followed by a plain key, which must come through: a
// sequence is taken to its end and no further.
TEST_P(DecodesWhole, InOneReadAndByteByByte) {
  const Case& c = GetParam();
  // A case with no keys therefore expects exactly "x". Both ways of feeding are held to the same
  // list, so the result cannot depend on where a read ends.
  Keys expected = c.keys;
  expected.push_back("x");
  EXPECT_EQ(Decode(c.bytes + "x"), expected);
  EXPECT_EQ(DecodeByteByByte(c.bytes + "x"), expected);
}

// Characters come out as code page 437 bytes: é is 0x82, and ß and β share 0xE1. What the page
// lacks, and malformed UTF-8, gives no key. In the cut-off case the lead byte is lost but the "a"
// after it is kept; the literal is split there because "\xc3a" would be read as a single hex
// escape. The zero byte needs the counted constructor, as a plain literal would end at it.
const Case kCharacters[] = {
    {"letters", "aQfS", {"a", "Q", "f", "S"}},
    {"interrupt_keys_are_characters",
     "\x03\x1a\x1c\x13\x11",
     {Char(3), Char(26), Char(28), Char(19), Char(17)}},
    {"enter_and_tab", "\r\t", {"\r", "\t"}},
    {"backspace_as_on_the_pc", "\x7f", {Char(8)}},
    {"ctrl_at", std::string(1, '\0'), {ExtendedKey(0x03)}},
    {"utf8_in_code_page_437",
     "\xc3\xa9\xe2\x96\x91\xc3\x9f\xce\xb2",
     {Char(0x82), Char(0xB0), Char(0xE1), Char(0xE1)}},
    {"utf8_outside_code_page_437", "\xe2\x82\xac\xf0\x9f\x98\x80", {}},
    {"cut_off_utf8",
     "\xc3"
     "a",
     {"a"}},
    {"stray_continuation_byte", "\x80\xbf", {}},
    {"overlong_utf8", "\xc0\x80\xe0\x80\x80", {}},
    {"surrogate_in_utf8", "\xed\xa0\x80", {}},
};
INSTANTIATE_TEST_SUITE_P(Characters, DecodesWhole, testing::ValuesIn(kCharacters), CaseName);

// The number after the semicolon is 1 plus the modifiers, with Shift 1, Alt 2 and Ctrl 4. So 5 is
// Ctrl, and 7 is 1 + 2 + 4, Alt with Ctrl, where Alt's code wins. Shift leaves a cursor key as it
// is. In the tilde form the first number names the key: 1 and 7 are both Home, 4 and 8 both End.
const Case kCursorKeys[] = {
    {"up", "\x1b[A", {ExtendedKey(0x48)}},
    {"down", "\x1b[B", {ExtendedKey(0x50)}},
    {"right", "\x1b[C", {ExtendedKey(0x4D)}},
    {"left", "\x1b[D", {ExtendedKey(0x4B)}},
    {"home", "\x1b[H", {ExtendedKey(0x47)}},
    {"end", "\x1b[F", {ExtendedKey(0x4F)}},
    {"ss3_up", "\x1bOA", {ExtendedKey(0x48)}},
    {"ss3_home", "\x1bOH", {ExtendedKey(0x47)}},
    {"shift_up_is_up", "\x1b[1;2A", {ExtendedKey(0x48)}},
    {"ctrl_left", "\x1b[1;5D", {ExtendedKey(0x73)}},
    {"ctrl_right", "\x1b[1;5C", {ExtendedKey(0x74)}},
    {"alt_up", "\x1b[1;3A", {ExtendedKey(0x98)}},
    {"ctrl_alt_end_counts_alt", "\x1b[1;7F", {ExtendedKey(0x9F)}},
    {"insert", "\x1b[2~", {ExtendedKey(0x52)}},
    {"delete", "\x1b[3~", {ExtendedKey(0x53)}},
    {"page_up", "\x1b[5~", {ExtendedKey(0x49)}},
    {"page_down", "\x1b[6~", {ExtendedKey(0x51)}},
    {"vt_home_end",
     "\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
     {ExtendedKey(0x47), ExtendedKey(0x4F), ExtendedKey(0x47), ExtendedKey(0x4F)}},
    {"ctrl_delete", "\x1b[3;5~", {ExtendedKey(0x93)}},
    {"ctrl_page_up", "\x1b[5;5~", {ExtendedKey(0x84)}},
    {"shift_tab", "\x1b[Z", {ExtendedKey(0x0F)}},
    {"keypad_application_mode", "\x1bOp\x1bOy\x1bOM\x1bOk", {"0", "9", "\r", "+"}},
};
INSTANTIATE_TEST_SUITE_P(CursorKeys, DecodesWhole, testing::ValuesIn(kCursorKeys), CaseName);

// Modified F1 to F10 count up from a base for each modifier: Ctrl+F2 is 0x5F, so Ctrl+F10 lies
// eight further, at 0x67. F11 and F12 have codes apart from these. The CSI row leaves out F3,
// because a CSI sequence ending in R is a cursor position report and is swallowed. The tilde
// numbers have gaps, at 16 and 22.
const Case kFunctionKeys[] = {
    {"f1_to_f4_ss3",
     "\x1bOP\x1bOQ\x1bOR\x1bOS",
     {ExtendedKey(0x3B), ExtendedKey(0x3C), ExtendedKey(0x3D), ExtendedKey(0x3E)}},
    {"f1_f2_f4_csi",
     "\x1b[P\x1b[Q\x1b[S",
     {ExtendedKey(0x3B), ExtendedKey(0x3C), ExtendedKey(0x3E)}},
    {"f1_to_f4_tilde",
     "\x1b[11~\x1b[12~\x1b[13~\x1b[14~",
     {ExtendedKey(0x3B), ExtendedKey(0x3C), ExtendedKey(0x3D), ExtendedKey(0x3E)}},
    {"f5_to_f12",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~",
     {ExtendedKey(0x3F), ExtendedKey(0x40), ExtendedKey(0x41), ExtendedKey(0x42), ExtendedKey(0x43),
      ExtendedKey(0x44), ExtendedKey(0x85), ExtendedKey(0x86)}},
    {"linux_console_f1_f5", "\x1b[[A\x1b[[E", {ExtendedKey(0x3B), ExtendedKey(0x3F)}},
    {"shift_f1", "\x1b[1;2P", {ExtendedKey(0x54)}},
    {"ctrl_f2", "\x1b[1;5Q", {ExtendedKey(0x5F)}},
    {"alt_f4", "\x1b[1;3S", {ExtendedKey(0x6B)}},
    {"shift_f5", "\x1b[15;2~", {ExtendedKey(0x58)}},
    {"ctrl_f10", "\x1b[21;5~", {ExtendedKey(0x67)}},
    {"alt_f11", "\x1b[23;3~", {ExtendedKey(0x8B)}},
    {"shift_f12", "\x1b[24;2~", {ExtendedKey(0x88)}},
    {"ctrl_f12", "\x1b[24;5~", {ExtendedKey(0x8A)}},
    {"ss3_with_modifier", "\x1bO5Q\x1bO1;2R", {ExtendedKey(0x5F), ExtendedKey(0x56)}},
};
INSTANTIATE_TEST_SUITE_P(FunctionKeys, DecodesWhole, testing::ValuesIn(kFunctionKeys), CaseName);

// Alt gives the code of the key, not of the character, so q and Q are the same. Of two Escapes in
// a row the first is a key of its own and the second makes Alt with what follows. Literals are
// split before f, 1 and 0, which would otherwise extend the hex escape.
const Case kAltKeys[] = {
    {"alt_q", "\x1bq", {ExtendedKey(0x10)}},
    {"alt_shift_q", "\x1bQ", {ExtendedKey(0x10)}},
    {"alt_f_and_s",
     "\x1b"
     "f\x1bs",
     {ExtendedKey(0x21), ExtendedKey(0x1F)}},
    {"alt_digits",
     "\x1b"
     "1\x1b"
     "0",
     {ExtendedKey(0x78), ExtendedKey(0x81)}},
    {"alt_enter_and_backspace", "\x1b\r\x1b\x7f", {ExtendedKey(0x1C), ExtendedKey(0x0E)}},
    {"alt_other_character_is_dropped", "\x1b!\x1b\xc3\xa9", {}},
    {"escape_twice", "\x1b\x1bq", {Char(27), ExtendedKey(0x10)}},
};
INSTANTIATE_TEST_SUITE_P(AltKeys, DecodesWhole, testing::ValuesIn(kAltKeys), CaseName);

// What terminals send on their own account is never a key.
const Case kSwallowed[] = {
    {"cursor_position_report", "\x1b[12;40R", {}},
    {"cursor_position_report_defaults", "\x1b[R\x1b[1;5R", {}},
    {"primary_device_attributes", "\x1b[?62;4;22c", {}},
    {"secondary_device_attributes", "\x1b[>1;10;0c", {}},
    {"mode_report", "\x1b[?2026;2$y", {}},
    {"osc_reply_bel", "\x1b]11;rgb:ffff/ffff/ffff\x07", {}},
    {"osc_reply_st", "\x1b]10;rgb:0000/ffff/ffff\x1b\\", {}},
    {"dcs_reply", "\x1bP1$r0;1q\x1b\\", {}},
    {"kitty_graphics_reply", "\x1b_Gi=31;OK\x1b\\", {}},
    {"focus_events", "\x1b[I\x1b[O", {}},
    {"bracketed_paste_markers", "\x1b[200~\x1b[201~", {}},
    {"sgr_mouse", "\x1b[<0;10;20M\x1b[<0;10;20m", {}},
    {"x10_mouse", "\x1b[M #Q\x1b[M!sS", {}},
    {"kitty_keyboard_report", "\x1b[113;5u\x1b[?1u", {}},
    {"unknown_final", "\x1b[5X\x1b[1;2q", {}},
    {"too_many_parameters", "\x1b[1;2;3A\x1b[15;2;1~", {}},
    {"unknown_tilde_number", "\x1b[99~\x1b[16~", {}},
    {"overlong_sequence", "\x1b[" + std::string(200, '1') + "A", {}},
    {"cancelled_sequence", "\x1b[12\x18", {}},
    {"controls_inside_a_sequence", "\x1b[1\x01;5Q", {ExtendedKey(0x5F)}},
    {"escape_restarts_a_sequence", "\x1b[12\x1bOP", {ExtendedKey(0x3B)}},
    {"escape_cuts_a_string", "\x1b]11;rgb\x1bOP", {ExtendedKey(0x3B)}},
    {"unknown_ss3", "\x1bOz\x1bO\x01", {}},
};
// The "x" added to each case also checks where a swallowed sequence ends. An X10 mouse report
// carries three bytes after its M: in "\x1b[M #Q" the Q belongs to the report, and the "x" behind
// it is the first key.
INSTANTIATE_TEST_SUITE_P(Swallowed, DecodesWhole, testing::ValuesIn(kSwallowed), CaseName);

// What the terminal sends on its own account comes out as it came, a whole
// sequence at a time, however its bytes arrive; keys never do, nor a
// sequence cut off or longer than any reply.
TEST(TerminalKeyDecoder, HandsOutWhatMayBeRepliesWhole) {
  // `replies` is what has to be handed out for `bytes`, in the order of arrival and with nothing
  // between. The keys decoded on the way are not compared here.
  struct Handed {
    const char* name;
    std::string bytes;
    std::string replies;
  };
  const std::string da = "\x1b[?64;1;2;6;9;15;16;17;18;21;22;28c";
  const std::string colour = "\x1b]4;241;rgb:6262/6262/6262\x07";
  const std::string version = "\x1bP>|XTerm(379)\x1b\\";
  // With "keys_between", q, Up, f and s vanish from the replies and the two sequences join. In
  // "cut_off_string" the Escape of the next sequence ends the colour reply, which is lost, while
  // the sequence itself is handed out. After the overlong string the device attributes still come
  // through, so the decoder has found its way back.
  const Handed cases[] = {
      {"device_attributes", da, da},
      {"palette_bel_version_st", colour + version, colour + version},
      {"kitty_graphics", "\x1b_Gi=31;OK\x1b\\", "\x1b_Gi=31;OK\x1b\\"},
      {"pixel_sizes", "\x1b[4;768;1024t\x1b[6;16;8t", "\x1b[4;768;1024t\x1b[6;16;8t"},
      {"keys_between", "q" + da + "\x1b[Af" + colour + "s", da + colour},
      {"keys_are_none", "fs\x1bOP\x1b[15~\x1b[1;5A\x1bq", ""},
      {"cut_off_string", "\x1b]4;241;rgb\x1b[?64c", "\x1b[?64c"},
      {"cancelled", "\x1b]4;241;rgb:0/0/0\x18\x1b[?6\x1a", ""},
      {"escape_restarts", "\x1b[?6\x1b[?64c", "\x1b[?64c"},
      {"longer_than_any_reply", "\x1b]4;" + std::string(5000, '1') + "\x07" + da, da},
      {"x10_mouse_is_none", "\x1b[M #Q", ""},
  };
  for (const Handed& c : cases) {
    for (const bool byteByByte : {false, true}) {
      TerminalKeyDecoder decoder;
      Keys keys;
      std::string replies;
      if (byteByByte) {
        for (const char b : c.bytes) decoder.Feed(std::string_view(&b, 1), keys, replies);
      } else {
        decoder.Feed(c.bytes, keys, replies);
      }
      EXPECT_EQ(replies, c.replies) << c.name << (byteByByte ? " byte by byte" : "");
    }
  }
}

// Replies that come after the start's wait, in pieces and late, while they
// are awaited: handed out whole, they tell the reply reader all a reply in
// time would have.
TEST(TerminalKeyDecoder, LateRepliesTellTheReaderAll) {
  const std::string all =
      "\x1b]4;241;rgb:ffff/0000/8080\x1b\\\x1bP>|XTerm(379)\x1b\\\x1b[6;16;8t"
      "\x1b[?63;1;2;4;6c";
  TerminalKeyDecoder decoder;
  decoder.AwaitReplies();
  Keys keys;
  std::string replies;
  // Cuts after every third byte fall inside introducers, numbers and terminators alike, and each
  // piece is followed by 700 ms of quiet. Still no part may be dropped or become a key.
  for (std::size_t i = 0; i < all.size(); i += 3) {
    decoder.Feed(all.substr(i, 3), keys, replies);
    decoder.Idle(std::chrono::milliseconds(700), keys);
  }
  EXPECT_EQ(keys, Keys{});
  TerminalReplies told;
  ReplyReader reader;
  std::string notReplies;
  // The reader gets the collected replies at once. Anything it cannot place lands in `notReplies`,
  // so an empty string there shows that the decoder added and lost nothing.
  reader.Feed(replies, told, notReplies);
  EXPECT_EQ(notReplies, "");
  EXPECT_EQ(told.palette[241], "rgb:ffff/0000/8080");
  EXPECT_EQ(told.version, "XTerm(379)");
  // The report gives the height before the width: "6;16;8t" is a cell 16 high and 8 wide.
  EXPECT_EQ(told.cellPixelWidth, 8);
  // The 4 among the device attributes stands for sixel graphics.
  EXPECT_TRUE(told.sixel);
  EXPECT_EQ(told.deviceAttributesReplies, 1);
}

// The length matters: an extended key is a zero byte and a code, and the code may equal a letter.
// Delete is 0x53, which is 'S', yet it must not count as that key.
bool IsShowKey(const std::string& key) {
  return key.size() == 1 && std::string_view("FfSsQq").find(key[0]) != std::string_view::npos;
}

// Whatever the final byte and the parameters, a CSI sequence is at most one
// extended key, never a character.
TEST(TerminalKeyDecoder, NoCsiSequenceIsEverACharacter) {
  const char* parameters[] = {"", "1", "2", "1;5", "12;40", "?1", ">0", "1;2;3", "15;2", "1:2"};
  // 0x40 to 0x7E are the bytes that can end a CSI sequence.
  for (int final = 0x40; final <= 0x7E; ++final) {
    for (const char* parameter : parameters) {
      const std::string bytes = std::string("\x1b[") + parameter + static_cast<char>(final);
      TerminalKeyDecoder decoder;
      Keys keys;
      decoder.Feed(bytes, keys);
      // Some of these are not complete yet: "\x1b[[" waits for one byte more and "\x1b[M" for
      // three. The stall wait makes the decoder settle them before the keys are counted.
      decoder.Idle(TerminalKeyDecoder::kStallWait, keys);
      ASSERT_LE(keys.size(), 1U) << bytes.substr(1);
      for (const std::string& key : keys) {
        EXPECT_EQ(key.size(), 2U) << bytes.substr(1);
        EXPECT_EQ(key[0], '\0') << bytes.substr(1);
      }
    }
  }
}

// Keypad keys in application mode do give characters, such as "0" or "+", so unlike for CSI the
// test can only ask that none of them is F, S or Q. Where the last byte is a digit the sequence is
// unfinished, and Decode gives no key for it.
TEST(TerminalKeyDecoder, NoSs3SequenceIsFSOrQ) {
  for (int final = 0x20; final <= 0x7E; ++final) {
    for (const char* modifier : {"", "5", "1;2"}) {
      const std::string bytes = std::string("\x1bO") + modifier + static_cast<char>(final);
      for (const std::string& key : Decode(bytes)) EXPECT_FALSE(IsShowKey(key)) << bytes.substr(1);
    }
  }
}

TEST(TerminalKeyDecoder, LoneEscapeIsAKeyOnceTheLineIsQuiet) {
  TerminalKeyDecoder decoder;
  Keys keys;
  // Zero means that the decoder holds nothing that time could decide.
  EXPECT_EQ(decoder.Patience(), milliseconds::zero());
  decoder.Feed("\x1b", keys);
  EXPECT_TRUE(keys.empty());
  EXPECT_EQ(decoder.Patience(), TerminalKeyDecoder::kEscapeWait);
  // Idle is told how long the line has been quiet altogether, not the time since the last call.
  decoder.Idle(milliseconds(10), keys);
  EXPECT_TRUE(keys.empty());
  decoder.Idle(TerminalKeyDecoder::kEscapeWait, keys);
  EXPECT_EQ(keys, Keys{Char(27)});
  EXPECT_EQ(decoder.Patience(), milliseconds::zero());
  // The Escape has been given out already, so this is a plain q and not Alt+q.
  decoder.Feed("q", keys);
  EXPECT_EQ(keys, (Keys{Char(27), "q"}));
}

TEST(TerminalKeyDecoder, EscapeAndOneIntroducerIsAltWithIt) {
  struct Quiet {
    const char* bytes;
    Keys keys;
  };
  // After the short wait the second byte is taken as the key typed with Alt, not as the start of a
  // sequence. Alt+_ has no key here, but it too has to be given up.
  const Quiet cases[] = {
      {"\x1b[", {ExtendedKey(0x1A)}},  // Alt+[
      {"\x1bO", {ExtendedKey(0x18)}},  // Alt+O
      {"\x1b]", {ExtendedKey(0x1B)}},  // Alt+]
      {"\x1bP", {ExtendedKey(0x19)}},  // Alt+P
      {"\x1b_", {}},
  };
  for (const Quiet& c : cases) {
    TerminalKeyDecoder decoder;
    Keys keys;
    decoder.Feed(c.bytes, keys);
    decoder.Idle(TerminalKeyDecoder::kEscapeWait, keys);
    EXPECT_EQ(keys, c.keys) << c.bytes + 1;
    // Shows that the introducer is forgotten: if it were not, "\x1bO" and this q would together be
    // a key of the keypad, and "\x1b[" would swallow it.
    decoder.Feed("q", keys);
    EXPECT_EQ(keys.back(), "q") << c.bytes + 1;
  }
}

// A sequence cut off in the middle waits longer than a lone Escape, then is
// dropped whole: none of its bytes become keys, the next key comes through.
TEST(TerminalKeyDecoder, StalledSequencesAreDroppedWhole) {
  // Each of these has at least one byte beyond the introducer, so none can be Alt with a key. They
  // also stop in different states: in parameters, in two kinds of string, in a mouse report and
  // after the console's double bracket.
  for (const char* start : {"\x1b[1;5", "\x1b]11;rgb:ffff/ff", "\x1bP1$r", "\x1b[M#", "\x1b[["}) {
    TerminalKeyDecoder decoder;
    Keys keys;
    decoder.Feed(start, keys);
    decoder.Idle(TerminalKeyDecoder::kEscapeWait, keys);
    EXPECT_TRUE(keys.empty()) << start + 1;
    // Patience names the whole wait, not what remains of it after the quiet already reported.
    EXPECT_EQ(decoder.Patience(), TerminalKeyDecoder::kStallWait) << start + 1;
    decoder.Idle(TerminalKeyDecoder::kStallWait, keys);
    EXPECT_TRUE(keys.empty()) << start + 1;
    decoder.Feed("q", keys);
    EXPECT_EQ(keys, Keys{"q"}) << start + 1;
  }
}

TEST(TerminalKeyDecoder, ACutOffCharacterIsDroppedWhenTheLineIsQuiet) {
  TerminalKeyDecoder decoder;
  Keys keys;
  // The first two bytes of U+2591, which whole would give the key 0xB0.
  decoder.Feed("\xe2\x96", keys);
  decoder.Idle(TerminalKeyDecoder::kEscapeWait, keys);
  decoder.Feed("\x91q", keys);  // the rest, too late: a stray byte, dropped
  EXPECT_EQ(keys, Keys{"q"});
}

// The line quiet for `pause`, as the host sees it: it wakes whenever the
// decoder has something to decide and at every refresh in between.
void Quiet(TerminalKeyDecoder& decoder, milliseconds pause, Keys& keys) {
  for (milliseconds quiet{16};; quiet += milliseconds(16)) {
    // The last step is cut to the pause itself: for 100 ms the calls say 16, 32 and so on to 96,
    // then 100. A pause of 0 still makes one call, with 0, if the decoder is waiting for
    // something.
    if (decoder.Patience() > milliseconds::zero()) decoder.Idle(std::min(quiet, pause), keys);
    if (quiet >= pause) return;
  }
}

// Pieces of what the terminal sends, each followed by a pause.
struct Arrival {
  std::string bytes;
  int pauseAfter;  // milliseconds
};

// The caller owns the decoder, so it can start the wait for replies beforehand and look at the
// state afterwards. The quiet time begins anew with each piece; pauses are not added up.
Keys Arrive(TerminalKeyDecoder& decoder, const std::vector<Arrival>& arrivals) {
  Keys keys;
  for (const Arrival& arrival : arrivals) {
    decoder.Feed(arrival.bytes, keys);
    Quiet(decoder, milliseconds(arrival.pauseAfter), keys);
  }
  return keys;
}

// The pause follows the last byte as well.
std::vector<Arrival> EveryByteApart(std::string_view bytes, int pause) {
  std::vector<Arrival> arrivals;
  for (const char c : bytes) arrivals.push_back({std::string(1, c), pause});
  return arrivals;
}

// While replies are awaited, a reply gives no key however late its pieces
// come, and the device attributes at its end end the wait: the next q is Q.
TEST(TerminalKeyDecoder, AwaitedRepliesGiveNoKeyHoweverLateOrCut) {
  struct Late {
    const char* name;
    std::vector<Arrival> arrivals;
  };
  const std::string all =
      "\x1b]4;241;rgb:ffff/ffff/ffff\x07\x1bP>|quartz(1)\x1b\\\x1b[6;20;10t\x1b[?64;1;2c";
  // Each case ends with the device attributes, which end the wait. The cuts are at places that
  // could pass for keys: a lone "\x1b" could be Escape, "\x1b[" could be Alt+[, and the q in
  // "quartz" would be a key if the string around it were dropped too early.
  const Late cases[] = {
      {"escape_then_the_rest", {{"\x1b", 100}, {"P>|quartz(1)\x1b\\\x1b[?64;1;2c", 0}}},
      {"string_stalled", {{"\x1bP>|term", 600}, {"-quartz(1)\x1b\\", 0}, {"\x1b[?64c", 0}}},
      {"colour_cut", {{"\x1b]4;241;rgb:ff", 600}, {"ff/ffff/ffff\x07\x1b[?64c", 0}}},
      {"terminator_cut", {{"\x1b]4;241;rgb:f/f/f\x1b", 1500}, {"\\\x1b[?64c", 0}}},
      {"size_cut", {{"\x1b[6;", 1500}, {"20;10t\x1b[?64;4c", 0}}},
      {"introducer_alone", {{"\x1b[", 100}, {"?64;4c", 0}}},
      {"sentinel_cut", {{"\x1b[?6", 1900}, {"4c", 0}}},
      {"every_byte_60_ms_apart", EveryByteApart(all, 60)},
      {"every_byte_a_second_apart", EveryByteApart(all, 1000)},
  };
  for (const Late& c : cases) {
    TerminalKeyDecoder decoder;
    decoder.AwaitReplies();
    EXPECT_EQ(Arrive(decoder, c.arrivals), Keys{}) << c.name;
    EXPECT_FALSE(decoder.AwaitingReplies()) << c.name;
    Keys keys;
    // A decoder still inside a sequence would swallow this q or change it.
    decoder.Feed("q", keys);
    EXPECT_EQ(keys, Keys{"q"}) << c.name;
  }
}

// Keys typed while replies are awaited: plain keys at once, Escape and Alt
// as without the wait, only later.
TEST(TerminalKeyDecoder, KeysTypedWhileRepliesAreAwaited) {
  // An int, since that is what Arrival holds for its pause.
  constexpr int kSentinelWait = TerminalKeyDecoder::kSentinelWait.count();
  struct Typed {
    const char* name;
    std::vector<Arrival> arrivals;
    Keys keys;
  };
  // Only the pause tells "escape_then_q" from "alt_q": the same two bytes are Alt+q in one piece,
  // but Escape and q when 100 ms lie between. In "escape_before_a_reply" the first Escape is a key
  // and the second opens the reply, which also ends the wait. "escape_alone_once_quiet" gets its
  // key from the last Idle, which reports exactly kSentinelWait.
  const Typed cases[] = {
      {"plain", {{"f", 0}, {"s", 1000}, {"q", 0}}, {"f", "s", "q"}},
      {"escape_then_q", {{"\x1b", 100}, {"q", 0}}, {Char(27), "q"}},
      {"escape_twice", {{"\x1b", 100}, {"\x1b", 100}, {"q", 0}}, {Char(27), Char(27), "q"}},
      {"alt_q", {{"\x1bq", 0}}, {ExtendedKey(0x10)}},
      {"cursor_key", {{"\x1b[A", 100}, {"q", 0}}, {ExtendedKey(0x48), "q"}},
      {"escape_alone_once_quiet", {{"\x1b", kSentinelWait}}, {Char(27)}},
      {"escape_before_a_reply", {{"\x1b", 100}, {"\x1b[?64c", 0}, {"q", 0}}, {Char(27), "q"}},
  };
  for (const Typed& c : cases) {
    TerminalKeyDecoder decoder;
    decoder.AwaitReplies();
    EXPECT_EQ(Arrive(decoder, c.arrivals), c.keys) << c.name;
  }
}

// A terminal that never answers: once the line has been quiet for
// kSentinelWait, no reply is awaited and the decoder is as it always is.
TEST(TerminalKeyDecoder, AQuietLineEndsTheWaitForReplies) {
  TerminalKeyDecoder decoder;
  decoder.AwaitReplies();
  Keys keys;
  // While replies are awaited there is a wait to report even though no byte has come.
  EXPECT_EQ(decoder.Patience(), TerminalKeyDecoder::kSentinelWait);
  // One millisecond short of the limit the wait has to go on, so the limit itself is what ends it.
  decoder.Idle(TerminalKeyDecoder::kSentinelWait - milliseconds(1), keys);
  EXPECT_TRUE(decoder.AwaitingReplies());
  decoder.Idle(TerminalKeyDecoder::kSentinelWait, keys);
  EXPECT_FALSE(decoder.AwaitingReplies());
  EXPECT_EQ(decoder.Patience(), milliseconds::zero());
  // With the wait over, a lone Escape is decided after its short time again, and the "[" that
  // comes late is an ordinary character. During the wait the two would still have been joined as
  // the start of a reply.
  EXPECT_EQ(Arrive(decoder, {{"\x1b", 100}, {"[q", 0}}), (Keys{Char(27), "[", "q"}));
  // Arrive collects into a list of its own; this one holds what the two Idle calls gave, which is
  // nothing.
  EXPECT_TRUE(keys.empty());
}

}  // namespace
}  // namespace corvantis
