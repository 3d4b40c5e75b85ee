#include "hosts/terminal/terminal_keys.h"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/keyboard.h"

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

// The Unicode characters of code page 437's upper half, 0x80..0xFF.
constexpr std::array<char16_t, 128> kCp437Upper = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Look-alikes that keyboards produce for the same code page 437 glyphs.
struct Alias {
  char32_t codePoint;
  unsigned char code;
};
constexpr std::array<Alias, 3> kCp437Aliases = {{
    {0x03B2, 0xE1},  // Greek beta for the sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
}};

// Modifier bits of an xterm-style modifier parameter, less one.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;

enum class Modifier { kNone, kShift, kCtrl, kAlt };

// The PC keyboard gives one code per key and modifier; where several
// modifiers are held, Alt counts before Ctrl before Shift. Meta counts as Alt.
Modifier ModifierOf(int parameter) {
  if (parameter < 2) return Modifier::kNone;
  const int bits = parameter - 1;
  if ((bits & (kAltBit | kMetaBit)) != 0) return Modifier::kAlt;
  if ((bits & kCtrlBit) != 0) return Modifier::kCtrl;
  if ((bits & kShiftBit) != 0) return Modifier::kShift;
  return Modifier::kNone;
}

// The cursor and editing keys: their plain, Ctrl and Alt codes. Shift gives
// the plain code, as on the PC.
struct EditingKey {
  unsigned char plain;
  unsigned char ctrl;
  unsigned char alt;
};
constexpr EditingKey kUp{0x48, 0x8D, 0x98};
constexpr EditingKey kDown{0x50, 0x91, 0xA0};
constexpr EditingKey kLeft{0x4B, 0x73, 0x9B};
constexpr EditingKey kRight{0x4D, 0x74, 0x9D};
constexpr EditingKey kHome{0x47, 0x77, 0x97};
constexpr EditingKey kEnd{0x4F, 0x75, 0x9F};
constexpr EditingKey kPageUp{0x49, 0x84, 0x99};
constexpr EditingKey kPageDown{0x51, 0x76, 0xA1};
constexpr EditingKey kInsert{0x52, 0x92, 0xA2};
constexpr EditingKey kDeleteKey{0x53, 0x93, 0xA3};

std::string EditingKeyCode(const EditingKey& key, int modifiers) {
  switch (ModifierOf(modifiers)) {
    case Modifier::kCtrl:
      return ExtendedKey(key.ctrl);
    case Modifier::kAlt:
      return ExtendedKey(key.alt);
    case Modifier::kNone:
    case Modifier::kShift:
      break;
  }
  return ExtendedKey(key.plain);
}

// F1..F12 with their Shift, Ctrl and Alt codes.
std::string FunctionKeyCode(int number, int modifiers) {
  const Modifier modifier = ModifierOf(modifiers);
  if (number <= 10) {
    const int base = modifier == Modifier::kShift  ? 0x54
                     : modifier == Modifier::kCtrl ? 0x5E
                     : modifier == Modifier::kAlt  ? 0x68
                                                   : 0x3B;
    return ExtendedKey(static_cast<unsigned char>(base + number - 1));
  }
  const int base = modifier == Modifier::kShift  ? 0x87
                   : modifier == Modifier::kCtrl ? 0x89
                   : modifier == Modifier::kAlt  ? 0x8B
                                                 : 0x85;
  return ExtendedKey(static_cast<unsigned char>(base + number - 11));
}

// The key of a cursor-key final byte (CSI or SS3), or "" for none.
std::string CursorKey(unsigned char final, int modifiers) {
  switch (final) {
    case 'A':
      return EditingKeyCode(kUp, modifiers);
    case 'B':
      return EditingKeyCode(kDown, modifiers);
    case 'C':
      return EditingKeyCode(kRight, modifiers);
    case 'D':
      return EditingKeyCode(kLeft, modifiers);
    case 'H':
      return EditingKeyCode(kHome, modifiers);
    case 'F':
      return EditingKeyCode(kEnd, modifiers);
    default:
      return {};
  }
}

// The key of CSI number ~ (vt220 style), or "" for none.
std::string TildeKey(int number, int modifiers) {
  switch (number) {
    case 1:
    case 7:
      return EditingKeyCode(kHome, modifiers);
    case 2:
      return EditingKeyCode(kInsert, modifiers);
    case 3:
      return EditingKeyCode(kDeleteKey, modifiers);
    case 4:
    case 8:
      return EditingKeyCode(kEnd, modifiers);
    case 5:
      return EditingKeyCode(kPageUp, modifiers);
    case 6:
      return EditingKeyCode(kPageDown, modifiers);
    default:
      break;
  }
  if (number >= 11 && number <= 15) return FunctionKeyCode(number - 10, modifiers);
  if (number >= 17 && number <= 21) return FunctionKeyCode(number - 11, modifiers);
  if (number == 23 || number == 24) return FunctionKeyCode(number - 12, modifiers);
  return {};
}

// The PC scan code of Alt with a printable ASCII character, or 0 for none.
unsigned char AltScanCode(unsigned char c) {
  static constexpr std::array<unsigned char, 26> kLetters = {
      0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
      0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<unsigned char>(0x78 + c - '1');
  switch (c) {
    case '0':
      return 0x81;
    case '-':
      return 0x82;
    case '=':
      return 0x83;
    case '[':
      return 0x1A;
    case ']':
      return 0x1B;
    case ';':
      return 0x27;
    case '\'':
      return 0x28;
    case '`':
      return 0x29;
    case '\\':
      return 0x2B;
    case ',':
      return 0x33;
    case '.':
      return 0x34;
    case '/':
      return 0x35;
    default:
      return 0;
  }
}

// Alt with a control character: the few the PC keyboard has codes for.
unsigned char AltControlScanCode(unsigned char c) {
  switch (c) {
    case kDelete:
    case kBackspace:
      return 0x0E;
    case '\r':
      return 0x1C;
    case '\t':
      return 0xA5;
    default:
      return 0;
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

bool IsFinalByte(unsigned char byte) { return byte >= 0x40 && byte <= 0x7E; }
bool IsParameterOrIntermediate(unsigned char byte) { return byte >= 0x20 && byte <= 0x3F; }

}  // namespace

int Cp437FromUnicode(char32_t codePoint) {
  for (std::size_t i = 0; i < kCp437Upper.size(); ++i) {
    if (kCp437Upper[i] == codePoint) return static_cast<int>(0x80 + i);
  }
  for (const Alias& alias : kCp437Aliases) {
    if (alias.codePoint == codePoint) return alias.code;
  }
  return -1;
}

void TerminalKeyDecoder::Feed(std::string_view bytes, Keys& keys) {
  for (const char c : bytes) Byte(static_cast<unsigned char>(c), keys);
}

std::chrono::milliseconds TerminalKeyDecoder::Patience() const {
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
  const std::chrono::milliseconds patience = Patience();
  if (state_ == State::kGround || quiet < patience) return;
  if (state_ == State::kEscape) {
    keys.push_back(std::string(1, static_cast<char>(kEsc)));
  } else if (sequenceBytes_ == 0 &&
             (state_ == State::kCsi || state_ == State::kSs3 || state_ == State::kString)) {
    // ESC and one more byte, then nothing: that was Alt with the byte.
    const unsigned char scanCode = AltScanCode(introducer_);
    if (scanCode != 0) keys.push_back(ExtendedKey(scanCode));
  }
  Reset();
}

void TerminalKeyDecoder::Reset() {
  state_ = State::kGround;
  sequence_.clear();
  sequenceBytes_ = 0;
  introducer_ = 0;
  mouseBytesLeft_ = 0;
  utf8BytesLeft_ = 0;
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
      if (byte >= 'A' && byte <= 'E') keys.push_back(FunctionKeyCode(byte - 'A' + 1, 1));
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
  } else if (byte == 0) {
    keys.push_back(ExtendedKey(0x03));  // Ctrl+@, as the PC keyboard gives it
  } else if (byte == kDelete) {
    keys.push_back(std::string(1, static_cast<char>(kBackspace)));
  } else if (byte < 0x80) {
    keys.push_back(std::string(1, static_cast<char>(byte)));
  } else {
    StartUtf8(byte, false);
  }
}

void TerminalKeyDecoder::Escape(unsigned char byte, Keys& keys) {
  introducer_ = byte;
  sequenceBytes_ = 0;
  sequence_.clear();
  switch (byte) {
    case '[':
      state_ = State::kCsi;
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
      return;
    case kEsc:
      // Escape pressed twice: the first one is a key.
      keys.push_back(std::string(1, static_cast<char>(kEsc)));
      return;
    default:
      break;
  }
  state_ = State::kGround;
  if (byte >= 0x80) {
    StartUtf8(byte, true);  // Alt with a non-ASCII character: swallowed
  } else if (byte < 0x20 || byte == kDelete) {
    const unsigned char scanCode = AltControlScanCode(byte);
    if (scanCode != 0) keys.push_back(ExtendedKey(scanCode));
  } else if (byte == ' ') {
    keys.push_back(" ");
  } else {
    const unsigned char scanCode = AltScanCode(byte);
    if (scanCode != 0) keys.push_back(ExtendedKey(scanCode));
  }
}

void TerminalKeyDecoder::Csi(unsigned char byte, Keys& keys) {
  if (byte == kEsc) {
    Reset();
    state_ = State::kEscape;
    return;
  }
  if (byte == kCancel || byte == kSubstitute) {
    Reset();
    return;
  }
  ++sequenceBytes_;
  if (IsParameterOrIntermediate(byte)) {
    if (sequence_.size() < kLongestSequence)
      sequence_.push_back(static_cast<char>(byte));
    else
      sequence_ = std::string(kLongestSequence + 1, '?');  // too long to be a key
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
  Reset();
  if (final == '[' && text.empty()) {
    state_ = State::kLinuxFunction;
    sequenceBytes_ = 1;
    return;
  }
  if (final == 'M' && text.empty()) {
    state_ = State::kMouse;  // X10 mouse report: three raw bytes follow
    mouseBytesLeft_ = 3;
    sequenceBytes_ = 1;
    return;
  }
  // Private parameters (<, =, >, ?) and intermediates belong to replies and
  // reports, never to keys.
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < '0' || byte > ';') return;
  }
  const std::vector<int> parameters = Parameters(text);
  const int modifiers = parameters.size() >= 2 ? parameters[1] : 1;
  std::string key;
  switch (final) {
    case '~':
      if (parameters.size() <= 2) key = TildeKey(parameters[0], modifiers);
      break;
    case 'P':
      key = FunctionKeyCode(1, modifiers);
      break;
    case 'Q':
      key = FunctionKeyCode(2, modifiers);
      break;
    case 'S':
      key = FunctionKeyCode(4, modifiers);
      break;
    // CSI R is also the cursor position report (row;column R), which no
    // key may be taken for: F3 only counts in its SS3 and ~ forms.
    case 'R':
      break;
    case 'Z':
      if (text.empty()) key = ExtendedKey(0x0F);  // Shift+Tab
      break;
    default:
      if (parameters.size() <= 2) key = CursorKey(final, modifiers);
      break;
  }
  if (parameters.size() > 2) key.clear();
  if (!key.empty()) keys.push_back(std::move(key));
}

void TerminalKeyDecoder::Ss3(unsigned char byte, Keys& keys) {
  if (byte == kEsc) {
    Reset();
    state_ = State::kEscape;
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
  const int modifiers = parameters.back() < 0 ? 1 : parameters.back();
  std::string key;
  switch (byte) {
    case 'P':
      key = FunctionKeyCode(1, modifiers);
      break;
    case 'Q':
      key = FunctionKeyCode(2, modifiers);
      break;
    case 'R':
      key = FunctionKeyCode(3, modifiers);
      break;
    case 'S':
      key = FunctionKeyCode(4, modifiers);
      break;
    default:
      key = CursorKey(byte, modifiers);
      if (key.empty()) key = KeypadKey(byte);
      break;
  }
  if (!key.empty()) keys.push_back(std::move(key));
}

void TerminalKeyDecoder::String(unsigned char byte, Keys& keys) {
  ++sequenceBytes_;
  if (state_ == State::kStringEscape) {
    state_ = State::kString;
    if (byte == '\\') {
      Reset();  // ST ends the string
      return;
    }
    // ESC and something else: the string was cut off; this is a new sequence.
    Reset();
    state_ = State::kEscape;
    Escape(byte, keys);
    return;
  }
  if (byte == kEsc) {
    state_ = State::kStringEscape;
  } else if (byte == kBel || byte == kCancel || byte == kSubstitute) {
    Reset();
  }
}

void TerminalKeyDecoder::StartUtf8(unsigned char byte, bool withAlt) {
  state_ = State::kUtf8;
  utf8WithAlt_ = withAlt;
  if (byte >= 0xC2 && byte <= 0xDF) {
    codePoint_ = byte & 0x1FU;
    utf8BytesLeft_ = 1;
    minimumCodePoint_ = 0x80;
  } else if (byte >= 0xE0 && byte <= 0xEF) {
    codePoint_ = byte & 0x0FU;
    utf8BytesLeft_ = 2;
    minimumCodePoint_ = 0x800;
  } else if (byte >= 0xF0 && byte <= 0xF4) {
    codePoint_ = byte & 0x07U;
    utf8BytesLeft_ = 3;
    minimumCodePoint_ = 0x10000;
  } else {
    Reset();  // a continuation byte or an invalid lead byte on its own
  }
}

void TerminalKeyDecoder::Utf8(unsigned char byte, Keys& keys) {
  if ((byte & 0xC0U) != 0x80U) {
    // The character was cut off: drop it, and take this byte afresh.
    Reset();
    Ground(byte, keys);
    return;
  }
  codePoint_ = (codePoint_ << 6) | (byte & 0x3FU);
  if (--utf8BytesLeft_ > 0) return;
  const char32_t codePoint = codePoint_;
  const bool valid = codePoint >= minimumCodePoint_ && codePoint <= 0x10FFFF &&
                     (codePoint < 0xD800 || codePoint > 0xDFFF);
  const bool withAlt = utf8WithAlt_;
  Reset();
  if (!valid || withAlt) return;
  const int code = Cp437FromUnicode(codePoint);
  if (code >= 0) keys.push_back(std::string(1, static_cast<char>(code)));
}

}  // namespace corvantis
