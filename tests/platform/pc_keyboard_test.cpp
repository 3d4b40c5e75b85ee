#include "platform/pc_keyboard.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/keyboard.h"

namespace corvantis {
namespace {

// The C library's own CP437 converter: the code page from an independent
// source.
char32_t UnicodeOfCp437(unsigned char code) {
  iconv_t convert = iconv_open("UTF-32LE", "CP437");
  if (convert == reinterpret_cast<iconv_t>(-1)) return 0;
  char in[1] = {static_cast<char>(code)};
  std::array<unsigned char, 4> out{};
  char* inAt = in;
  auto* outAt = reinterpret_cast<char*>(out.data());
  std::size_t inLeft = 1;
  std::size_t outLeft = out.size();
  const std::size_t result = iconv(convert, &inAt, &inLeft, &outAt, &outLeft);
  iconv_close(convert);
  if (result == static_cast<std::size_t>(-1)) return 0;
  return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
         static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

TEST(Cp437FromUnicode, AgreesWithTheCLibraryOnEveryPrintableCode) {
  for (int code = 0x20; code <= 0xFF; ++code) {
    if (code == 0x7F) continue;  // a control character, not a key of its own
    const char32_t unicode = UnicodeOfCp437(static_cast<unsigned char>(code));
    ASSERT_NE(unicode, 0U) << "the C library has no CP437";
    EXPECT_EQ(Cp437FromUnicode(unicode), code) << std::hex << "U+" << static_cast<std::uint32_t>(unicode);
  }
}

TEST(Cp437FromUnicode, TakesLookAlikesAndRefusesTheRest) {
  struct Case {
    char32_t unicode;
    int code;
  };
  for (const Case& c : {Case{U'\u03B2', 0xE1}, Case{U'\u03BC', 0xE6}, Case{U'\u2126', 0xEA},
                        Case{U'\u20AC', -1}, Case{U'\t', -1}, Case{U'\x7F', -1},
                        Case{U'\U0001F600', -1}}) {
    EXPECT_EQ(Cp437FromUnicode(c.unicode), c.code) << std::hex << "U+" << static_cast<std::uint32_t>(c.unicode);
  }
}

TEST(StrongestModifier, AltBeforeCtrlBeforeShift) {
  EXPECT_EQ(StrongestModifier(true, true, true), KeyModifier::kAlt);
  EXPECT_EQ(StrongestModifier(true, true, false), KeyModifier::kCtrl);
  EXPECT_EQ(StrongestModifier(true, false, false), KeyModifier::kShift);
  EXPECT_EQ(StrongestModifier(false, false, false), KeyModifier::kNone);
}

TEST(FunctionKeyCode, OnlyTwelveKeys) {
  EXPECT_EQ(FunctionKeyCode(0, KeyModifier::kNone), "");
  EXPECT_EQ(FunctionKeyCode(13, KeyModifier::kNone), "");
  EXPECT_EQ(FunctionKeyCode(10, KeyModifier::kNone), ExtendedKey(0x44));
  EXPECT_EQ(FunctionKeyCode(11, KeyModifier::kNone), ExtendedKey(0x85));
}

}  // namespace
}  // namespace corvantis
