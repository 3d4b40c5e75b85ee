// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/window/screensaver_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace corvantis {
namespace {

struct IdCase {
  std::string_view text;
  std::optional<XWindowId> expected;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const IdCase& c, std::ostream* out) { *out << '"' << c.text << '"'; }

class ParseWindowIdTest : public testing::TestWithParam<IdCase> {};

TEST_P(ParseWindowIdTest, DecimalOrHexNamingAPossibleWindow) {
  EXPECT_EQ(ParseWindowId(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Values, ParseWindowIdTest,
    testing::Values(
        // As the daemon writes it, and as people type it.
        IdCase{"0x1a00003", 0x1a00003}, IdCase{"0X1A00003", 0x1a00003},
        IdCase{"27262979", 27262979}, IdCase{"1", 1},
        // The largest id X hands out, and the first past it, in both forms.
        IdCase{"0x1FFFFFFF", 0x1FFFFFFF}, IdCase{"536870911", 0x1FFFFFFF},
        IdCase{"0x20000000", std::nullopt}, IdCase{"536870912", std::nullopt},
        // Leading zeros, more of them than an unsigned long has digits.
        IdCase{"0x000000000000000000001a00003", 0x1a00003},
        IdCase{"000000000000000000000000027262979", 27262979},
        // Long enough to wrap an unsigned long.
        IdCase{"0x100000000000000001", std::nullopt}, IdCase{"18446744073709551617", std::nullopt},
        // No window, or no number.
        IdCase{"0", std::nullopt}, IdCase{"0x0", std::nullopt}, IdCase{"", std::nullopt},
        IdCase{"0x", std::nullopt}, IdCase{"x12", std::nullopt}, IdCase{"-5", std::nullopt},
        IdCase{"+5", std::nullopt}, IdCase{" 12", std::nullopt}, IdCase{"12 ", std::nullopt},
        IdCase{"12abc", std::nullopt}, IdCase{"0x12g", std::nullopt}, IdCase{"1e3", std::nullopt},
        IdCase{"1a00003", std::nullopt}, IdCase{"root", std::nullopt},
        // After the prefix: hex digits alone.
        IdCase{"0X", std::nullopt}, IdCase{"0x-5", std::nullopt}, IdCase{"0x+5", std::nullopt},
        IdCase{"0x 5", std::nullopt}, IdCase{"0x0x5", std::nullopt},
        IdCase{"0x1a00003 ", std::nullopt}));

// The environment for one test, given back afterwards.
class ScreensaverWindowTest : public testing::Test {
 protected:
  void SetUp() override {
    Save("XSCREENSAVER_WINDOW", savedWindow_);
    Save("DISPLAY", savedDisplay_);
  }
  void TearDown() override {
    Restore("XSCREENSAVER_WINDOW", savedWindow_);
    Restore("DISPLAY", savedDisplay_);
  }

 private:
  static void Save(const char* name, std::optional<std::string>& saved) {
    if (const char* value = std::getenv(name)) saved = value;
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  std::optional<std::string> savedWindow_;
  std::optional<std::string> savedDisplay_;
};

// Each falls back to the show's usual screen, and none reaches an X server.
TEST_F(ScreensaverWindowTest, UnsetUnusableOrWithoutADisplayIsNoWindow) {
  unsetenv("XSCREENSAVER_WINDOW");
  EXPECT_EQ(ScreensaverWindow(), std::nullopt);
  setenv("XSCREENSAVER_WINDOW", "not a window", 1);
  EXPECT_EQ(ScreensaverWindow(), std::nullopt);
  setenv("XSCREENSAVER_WINDOW", "0x1a00003", 1);
  unsetenv("DISPLAY");
  EXPECT_EQ(ScreensaverWindow(), std::nullopt);
}

}  // namespace
}  // namespace corvantis
