// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvantis {

// Turns the byte stream of a terminal's keyboard into the keys of the PC
// keyboard: characters in code page 437, escape sequences into extended keys
// (a zero byte and the PC scan code). A sequence is only ever taken whole:
// whatever letter it ends in, no part of it is a character key. What the
// terminal sends on its own account (replies to queries, mouse and focus
// reports, paste markers, strings) is swallowed.
//
// Pure: bytes in, keys out, and what was swallowed as a reply for whoever
// reads replies. The caller tells it how long the line has been quiet, so
// that a lone Escape can be told from the start of a sequence.
//
// Where the terminal has not answered every query yet, no pause can tell
// a reply's Escape from an Escape typed: a reply late by the time a key
// takes, or cut into pieces on the way, would have its bytes typed as keys
// (a q in it ends the show). So while replies are awaited, a sequence that
// can be a reply is taken whole however long its bytes take, and a lone
// Escape waits for the next byte to say whether it began one. Plain keys
// (F, S, Q) are never held. Device attributes are asked last and every
// terminal answers them: their reply ends the wait, and so does a line
// quiet for kSentinelWait, for a terminal that answers nothing.
class TerminalKeyDecoder {
 public:
  using Keys = std::vector<std::string>;

  // How long a lone Escape (or Alt+[, Alt+O) waits for the rest of a
  // sequence before it counts as a key of its own.
  static constexpr std::chrono::milliseconds kEscapeWait{50};
  // How long an unfinished sequence or string may stall before it is given
  // up; a terminal sends its replies in one go.
  static constexpr std::chrono::milliseconds kStallWait{500};
  // How long a quiet line waits for the replies still awaited: longer than
  // any pause inside a reply on a slow or congested link.
  static constexpr std::chrono::milliseconds kSentinelWait{3000};

  // Replies to queries are on their way: awaited until the device
  // attributes come or the line has been quiet for kSentinelWait.
  void AwaitReplies() { awaiting_ = true; }
  bool AwaitingReplies() const { return awaiting_; }

  // Decodes `bytes`, appending each finished key to `keys`, and each
  // sequence that may be a reply (a whole CSI that is no key, a whole
  // string up to its terminator) to `replies`, exactly as it came.
  void Feed(std::string_view bytes, Keys& keys, std::string& replies);
  void Feed(std::string_view bytes, Keys& keys);
  // How long after the last byte Idle has something to decide; zero when no
  // sequence is unfinished.
  std::chrono::milliseconds Patience() const;
  // No byte came for `quiet`: a lone Escape becomes the Escape key, a
  // stalled sequence is dropped.
  void Idle(std::chrono::milliseconds quiet, Keys& keys);

 private:
  enum class State {
    kGround,
    kEscape,         // after ESC
    kCsi,            // after ESC [
    kLinuxFunction,  // after ESC [ [ (the Linux console's F1..F5)
    kSs3,            // after ESC O
    kString,         // inside OSC, DCS, APC, PM or SOS
    kStringEscape,   // ESC inside a string: ST or the start of a sequence
    kMouse,          // the three raw bytes of an X10 mouse report
    kUtf8,           // inside a multi-byte character
  };

  void Byte(unsigned char byte, Keys& keys);
  // The sequence under way: one more of its bytes, and all of it to the
  // replies.
  void Keep(unsigned char byte);
  void HandOut();
  void Ground(unsigned char byte, Keys& keys);
  void Escape(unsigned char byte, Keys& keys);
  void Csi(unsigned char byte, Keys& keys);
  void Ss3(unsigned char byte, Keys& keys);
  void String(unsigned char byte, Keys& keys);
  void Utf8(unsigned char byte, Keys& keys);
  void StartUtf8(unsigned char byte, bool withAlt);
  void FinishCsi(unsigned char final, Keys& keys);
  bool MayBeReply() const;
  void StartAgainAtEscape();
  void Reset();

  State state_ = State::kGround;
  std::string sequence_;   // parameter and intermediate bytes of CSI / SS3
  int sequenceBytes_ = 0;  // every byte taken since the introducer
  unsigned char introducer_ = 0;
  unsigned char firstParameter_ = 0;  // of a CSI: '?' in device attributes
  bool awaiting_ = false;
  // While replies are awaited: the Escape has waited kEscapeWait, so unless
  // the next byte goes on with a reply, it was a key of its own.
  bool escapeLapsed_ = false;
  int mouseBytesLeft_ = 0;
  std::string utf8_;            // the bytes of a character so far
  std::size_t utf8Length_ = 0;  // all of its bytes
  bool utf8WithAlt_ = false;
  // The bytes of the CSI or string under way from its Escape on, unless
  // longer than any reply; where Feed hands them out.
  std::string kept_;
  bool keptWhole_ = true;
  std::string* replies_ = nullptr;
};

}  // namespace corvantis
