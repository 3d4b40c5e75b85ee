// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/terminal/terminal_keys.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>

#include "platform/keyboard.h"
#include "platform/pc_keyboard.h"
#include "platform/utf8.h"

namespace corvantis {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCancel = 0x18;
constexpr unsigned char kSubstitute = 0x1A;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kBackspace = 0x08;
// A CSI longer than this is no key; the rest of it is still swallowed.
constexpr std::size_t kLongestSequence = 32;
// A sequence longer than this is no reply to any query: it is swallowed,
// and not handed out.
constexpr std::size_t kLongestReply = 4096;

// Modifier bits of an xterm-style modifier parameter, less one.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;

// The modifier an xterm-style modifier parameter (one plus the modifier
// bits) stands for: none for 1, and for a parameter left out (-1, or none
// given). Meta counts as Alt.
KeyModifier ModifierOfXtermParameter(int parameter) {
  if (parameter < 2) return KeyModifier::kNone;
  const int bits = parameter - 1;
  return StrongestModifier((bits & kShiftBit) != 0, (bits & kCtrlBit) != 0,
                           (bits & (kAltBit | kMetaBit)) != 0);
}

// The key of a cursor-key final byte (CSI or SS3), or "" for none.
std::string CursorKey(unsigned char final, KeyModifier modifier) {
  switch (final) {
    case 'A':
      return EditingKeyCode(EditingKey::kUp, modifier);
    case 'B':
      return EditingKeyCode(EditingKey::kDown, modifier);
    case 'C':
      return EditingKeyCode(EditingKey::kRight, modifier);
    case 'D':
      return EditingKeyCode(EditingKey::kLeft, modifier);
    case 'H':
      return EditingKeyCode(EditingKey::kHome, modifier);
    case 'F':
      return EditingKeyCode(EditingKey::kEnd, modifier);
    default:
      return {};
  }
}

// The key of the final byte P, Q, R or S: F1 to F4; "" for any other.
std::string FirstFunctionKey(unsigned char final, KeyModifier modifier) {
  if (final < 'P' || final > 'S') return {};
  return FunctionKeyCode(final - 'P' + 1, modifier);
}

// The key of CSI number ~ (vt220 style), or "" for none.
std::string TildeKey(int number, KeyModifier modifier) {
  switch (number) {
    case 1:
    case 7:
      return EditingKeyCode(EditingKey::kHome, modifier);
    case 2:
      return EditingKeyCode(EditingKey::kInsert, modifier);
    case 3:
      return EditingKeyCode(EditingKey::kDelete, modifier);
    case 4:
    case 8:
      return EditingKeyCode(EditingKey::kEnd, modifier);
    case 5:
      return EditingKeyCode(EditingKey::kPageUp, modifier);
    case 6:
      return EditingKeyCode(EditingKey::kPageDown, modifier);
    default:
      break;
  }
  if (number >= 11 && number <= 15) return FunctionKeyCode(number - 10, modifier);
  if (number >= 17 && number <= 21) return FunctionKeyCode(number - 11, modifier);
  if (number == 23 || number == 24) return FunctionKeyCode(number - 12, modifier);
  return {};
}

// Alt with a control character: the few keys that send one.
std::string AltControlKeyCode(unsigned char c) {
  switch (c) {
    case kDelete:
    case kBackspace:
      return ControlKeyCode(ControlKey::kBackspace, KeyModifier::kAlt);
    case '\r':
      return ControlKeyCode(ControlKey::kEnter, KeyModifier::kAlt);
    case '\t':
      return ControlKeyCode(ControlKey::kTab, KeyModifier::kAlt);
    default:
      return {};
  }
}

// The keypad in application mode: ESC O and a letter for each key.
std::string KeypadKey(unsigned char final) {
  static constexpr std::string_view kKeypad = "*+,-./0123456789";  // j..y
  if (final >= 'j' && final <= 'y') return std::string(1, kKeypad[final - 'j']);
  if (final == 'M') return "\r";
  if (final == 'X') return "=";
  return {};
}

// The numbers of a parameter string "1;5" (sub-parameters after ':' are
// ignored); an empty parameter is -1.
std::vector<int> Parameters(std::string_view text) {
  std::vector<int> numbers;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(';', start);
    std::string_view field = text.substr(start, end == std::string_view::npos ? end : end - start);
    field = field.substr(0, field.find(':'));
    int value = -1;
    if (!field.empty()) {
      const auto result = std::from_chars(field.data(), field.data() + field.size(), value);
      if (result.ec != std::errc() || result.ptr != field.data() + field.size()) value = -1;
    }
    numbers.push_back(value);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return numbers;
}

void AddKey(TerminalKeyDecoder::Keys& keys, std::string key) {
  if (!key.empty()) keys.push_back(std::move(key));
}

// Digits, ';' and ':' alone: the parameters a key's CSI has.
bool IsKeyParameters(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= '0' && byte <= ';';
  });
}

// The key of a CSI of a key's `parameters` (a number and a modifier
// parameter at most; `bare` where there are none) ending in `final`, or ""
// for none.
std::string CsiKey(unsigned char final, const std::vector<int>& parameters, bool bare) {
  const KeyModifier modifier =
      parameters.size() >= 2 ? ModifierOfXtermParameter(parameters[1]) : KeyModifier::kNone;
  switch (final) {
    case '~':
      return TildeKey(parameters[0], modifier);
    // CSI R is also the cursor position report (row;column R), which no
    // key may be taken for: F3 only counts in its SS3 and ~ forms.
    case 'R':
      return {};
    case 'Z':
      return bare ? ControlKeyCode(ControlKey::kTab, KeyModifier::kShift) : std::string();
    default:
      break;
  }
  std::string key = FirstFunctionKey(final, modifier);
  if (key.empty()) key = CursorKey(final, modifier);
  return key;
}

bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

void TerminalKeyDecoder::Feed(std::string_view bytes, Keys& keys, std::string& replies) {
  replies_ = &replies;
  for (const char c : bytes) Byte(static_cast<unsigned char>(c), keys);
  replies_ = nullptr;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, Keys& keys) {
  std::string replies;
  Feed(bytes, keys, replies);
}

void TerminalKeyDecoder::Keep(unsigned char byte) {
  if (kept_.size() >= kLongestReply) {
    keptWhole_ = false;
    return;
  }
  kept_.push_back(static_cast<char>(byte));
}

void TerminalKeyDecoder::HandOut() {
  if (replies_ != nullptr && keptWhole_) replies_->append(kept_);
}

// The states in which the bytes so far can begin a reply: nothing yet, an
// Escape, a CSI or a string. A reply never begins with ESC O.
bool TerminalKeyDecoder::MayBeReply() const {
  switch (state_) {
    case State::kGround:
    case State::kEscape:
    case State::kCsi:
    case State::kString:
    case State::kStringEscape:
      return true;
    default:
      return false;
  }
}

std::chrono::milliseconds TerminalKeyDecoder::Patience() const {
  if (awaiting_ && MayBeReply()) {
    return state_ == State::kEscape && !escapeLapsed_ ? kEscapeWait : kSentinelWait;
  }
  switch (state_) {
    case State::kGround:
      return std::chrono::milliseconds{0};
    case State::kEscape:
    case State::kUtf8:
      return kEscapeWait;
    case State::kCsi:
    case State::kSs3:
    case State::kString:
      return sequenceBytes_ == 0 ? kEscapeWait : kStallWait;
    case State::kLinuxFunction:
    case State::kStringEscape:
    case State::kMouse:
      return kStallWait;
  }
  return kStallWait;
}

void TerminalKeyDecoder::Idle(std::chrono::milliseconds quiet, Keys& keys) {
  if (awaiting_ && quiet >= kSentinelWait) {
    awaiting_ = false;  // no reply is coming: what is unfinished is settled below
  } else if (awaiting_ && MayBeReply()) {
    if (state_ == State::kEscape && quiet >= kEscapeWait) escapeLapsed_ = true;
    return;
  }
  const std::chrono::milliseconds patience = Patience();
  if (state_ == State::kGround || quiet < patience) return;
  if (state_ == State::kEscape) {
    keys.push_back(std::string(1, static_cast<char>(kEsc)));
  } else if (sequenceBytes_ == 0 &&
             (state_ == State::kCsi || state_ == State::kSs3 || state_ == State::kString)) {
    // ESC and one more byte, then nothing: that was Alt with the byte.
    AddKey(keys, AltCharacterKeyCode(static_cast<char>(introducer_)));
  }
  Reset();
}

// An Escape inside a sequence cuts it off: what came so far is dropped, and
// a new sequence starts.
void TerminalKeyDecoder::StartAgainAtEscape() {
  Reset();
  state_ = State::kEscape;
  kept_.assign(1, static_cast<char>(kEsc));
}

void TerminalKeyDecoder::Reset() {
  state_ = State::kGround;
  sequence_.clear();
  sequenceBytes_ = 0;
  introducer_ = 0;
  firstParameter_ = 0;
  escapeLapsed_ = false;
  mouseBytesLeft_ = 0;
  utf8_.clear();
  kept_.clear();
  keptWhole_ = true;
}

void TerminalKeyDecoder::Byte(unsigned char byte, Keys& keys) {
  switch (state_) {
    case State::kGround:
      Ground(byte, keys);
      break;
    case State::kEscape:
      Escape(byte, keys);
      break;
    case State::kCsi:
      Csi(byte, keys);
      break;
    case State::kLinuxFunction:
      // ESC [ [ A .. E are F1 .. F5; anything else there is swallowed.
      Reset();
      if (byte >= 'A' && byte <= 'E') {
        keys.push_back(FunctionKeyCode(byte - 'A' + 1, KeyModifier::kNone));
      }
      break;
    case State::kSs3:
      Ss3(byte, keys);
      break;
    case State::kString:
    case State::kStringEscape:
      String(byte, keys);
      break;
    case State::kMouse:
      if (--mouseBytesLeft_ <= 0) Reset();
      break;
    case State::kUtf8:
      Utf8(byte, keys);
      break;
  }
}

void TerminalKeyDecoder::Ground(unsigned char byte, Keys& keys) {
  if (byte == kEsc) {
    state_ = State::kEscape;
    kept_.assign(1, static_cast<char>(kEsc));
  } else if (byte == 0) {
    keys.push_back(CtrlCharacterKeyCode('@'));
  } else if (byte == kDelete) {
    keys.push_back(std::string(1, static_cast<char>(kBackspace)));
  } else if (byte < 0x80) {
    keys.push_back(std::string(1, static_cast<char>(byte)));
  } else {
    StartUtf8(byte, false);
  }
}

void TerminalKeyDecoder::Escape(unsigned char byte, Keys& keys) {
  if (escapeLapsed_ &&
      std::string_view("[]P_^X").find(static_cast<char>(byte)) == std::string_view::npos) {
    // An Escape that waited and is followed by no reply's introducer: the
    // Escape key, and this byte a key of its own, as without the wait.
    keys.push_back(std::string(1, static_cast<char>(kEsc)));
    Reset();
    Ground(byte, keys);
    return;
  }
  escapeLapsed_ = false;
  introducer_ = byte;
  sequenceBytes_ = 0;
  sequence_.clear();
  switch (byte) {
    case '[':
      state_ = State::kCsi;
      Keep(byte);
      return;
    case 'O':
      state_ = State::kSs3;
      return;
    case ']':  // OSC
    case 'P':  // DCS
    case '_':  // APC
    case '^':  // PM
    case 'X':  // SOS
      state_ = State::kString;
      Keep(byte);
      return;
    case kEsc:
      // Escape pressed twice: the first one is a key.
      keys.push_back(std::string(1, static_cast<char>(kEsc)));
      kept_.assign(1, static_cast<char>(kEsc));
      return;
    default:
      break;
  }
  state_ = State::kGround;
  if (byte >= 0x80) {
    StartUtf8(byte, true);  // Alt with a non-ASCII character: swallowed
  } else if (byte < 0x20 || byte == kDelete) {
    AddKey(keys, AltControlKeyCode(byte));
  } else {
    AddKey(keys, AltCharacterKeyCode(static_cast<char>(byte)));
  }
}

void TerminalKeyDecoder::Csi(unsigned char byte, Keys& keys) {
  if (byte == kEsc) {
    StartAgainAtEscape();
    return;
  }
  if (byte == kCancel || byte == kSubstitute) {
    Reset();
    return;
  }
  if (++sequenceBytes_ == 1) firstParameter_ = byte;
  Keep(byte);
  if (IsParameterOrIntermediate(byte)) {
    if (sequence_.size() < kLongestSequence) {
      sequence_.push_back(static_cast<char>(byte));
    } else {
      sequence_ = std::string(kLongestSequence + 1, '?');  // too long to be a key
    }
    return;
  }
  if (IsFinalByte(byte)) {
    FinishCsi(byte, keys);
    return;
  }
  // Other control characters and stray high bytes inside a sequence are
  // dropped; the sequence goes on to its final byte.
}

void TerminalKeyDecoder::FinishCsi(unsigned char final, Keys& keys) {
  const std::string text = std::move(sequence_);
  // The device attributes, asked last: every reply has come.
  if (final == 'c' && firstParameter_ == '?') awaiting_ = false;
  if (final == '[' && text.empty()) {
    Reset();
    state_ = State::kLinuxFunction;
    sequenceBytes_ = 1;
    return;
  }
  if (final == 'M' && text.empty()) {
    Reset();
    state_ = State::kMouse;  // X10 mouse report: three raw bytes follow
    mouseBytesLeft_ = 3;
    sequenceBytes_ = 1;
    return;
  }
  // Private parameters (<, =, >, ?) and intermediates belong to replies and
  // reports, never to keys; a key has a number and a modifier parameter at
  // most.
  std::string key;
  if (IsKeyParameters(text)) {
    const std::vector<int> parameters = Parameters(text);
    if (parameters.size() <= 2) key = CsiKey(final, parameters, text.empty());
  }
  if (key.empty()) HandOut();
  Reset();
  AddKey(keys, std::move(key));
}

void TerminalKeyDecoder::Ss3(unsigned char byte, Keys& keys) {
  if (byte == kEsc) {
    StartAgainAtEscape();
    return;
  }
  ++sequenceBytes_;
  if (byte >= '0' && byte <= ';') {
    // Some terminals put the modifier between O and the final byte.
    if (sequence_.size() < kLongestSequence) sequence_.push_back(static_cast<char>(byte));
    return;
  }
  const std::vector<int> parameters = Parameters(sequence_);
  Reset();
  if (!IsFinalByte(byte)) return;
  const KeyModifier modifier = ModifierOfXtermParameter(parameters.back());
  std::string key = FirstFunctionKey(byte, modifier);
  if (key.empty()) key = CursorKey(byte, modifier);
  if (key.empty()) key = KeypadKey(byte);
  AddKey(keys, std::move(key));
}

void TerminalKeyDecoder::String(unsigned char byte, Keys& keys) {
  ++sequenceBytes_;
  if (state_ == State::kStringEscape) {
    state_ = State::kString;
    if (byte == '\\') {
      Keep(byte);  // ST ends the string
      HandOut();
      Reset();
      return;
    }
    // ESC and something else: the string was cut off; this is a new sequence.
    StartAgainAtEscape();
    Escape(byte, keys);
    return;
  }
  if (byte == kCancel || byte == kSubstitute) {
    Reset();
    return;
  }
  Keep(byte);
  if (byte == kEsc) {
    state_ = State::kStringEscape;
  } else if (byte == kBel) {
    HandOut();
    Reset();
  }
}

// A byte of the upper half: the lead byte of a character, whose bytes are
// gathered and then decoded whole.
void TerminalKeyDecoder::StartUtf8(unsigned char byte, bool withAlt) {
  const int length = Utf8Length(byte);
  if (length < 2) {
    Reset();  // a continuation byte or an invalid lead byte on its own
    return;
  }
  state_ = State::kUtf8;
  utf8WithAlt_ = withAlt;
  utf8_.assign(1, static_cast<char>(byte));
  utf8Length_ = static_cast<std::size_t>(length);
}

void TerminalKeyDecoder::Utf8(unsigned char byte, Keys& keys) {
  if (!IsUtf8Continuation(byte)) {
    // The character was cut off: drop it, and take this byte afresh.
    Reset();
    Ground(byte, keys);
    return;
  }
  utf8_.push_back(static_cast<char>(byte));
  if (utf8_.size() < utf8Length_) return;
  const std::optional<char32_t> character = DecodeUtf8(utf8_);
  const bool withAlt = utf8WithAlt_;
  Reset();
  if (!character || withAlt) return;
  const int code = Cp437FromUnicode(*character);
  if (code >= 0) keys.push_back(std::string(1, static_cast<char>(code)));
}

}  // namespace corvantis
