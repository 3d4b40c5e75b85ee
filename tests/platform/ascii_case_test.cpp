// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/ascii_case.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace corvantis {
namespace {

struct CaseChange {
  const char* name;
  std::string text;
  std::string lower;
  std::string upper;
};

class AsciiCaseTest : public testing::TestWithParam<CaseChange> {};

TEST_P(AsciiCaseTest, ChangesTheLettersAToZAlone) {
  const CaseChange& change = GetParam();
  EXPECT_EQ(AsciiLowerCase(change.text), change.lower);
  EXPECT_EQ(AsciiUpperCase(change.text), change.upper);
  for (std::size_t i = 0; i < change.text.size(); ++i) {
    EXPECT_EQ(AsciiLowerCase(change.text[i]), change.lower[i]) << i;
    EXPECT_EQ(AsciiUpperCase(change.text[i]), change.upper[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AsciiCaseTest,
    testing::Values(CaseChange{"Empty", "", "", ""}, CaseChange{"Letters", "AZaz", "azaz", "AZAZ"},
                    CaseChange{"Mixed", "LlvmPipe", "llvmpipe", "LLVMPIPE"},
                    // The characters either side of each run of letters.
                    CaseChange{"BesideTheLetters", "@[`{", "@[`{", "@[`{"},
                    CaseChange{"DigitsAndPunctuation", "q1-=", "q1-=", "Q1-="},
                    // UTF-8 beyond ASCII, byte by byte: A with a ring, e with
                    // an acute accent.
                    CaseChange{"BeyondAscii", "\xC3\x85\xC3\xA9", "\xC3\x85\xC3\xA9",
                               "\xC3\x85\xC3\xA9"},
                    CaseChange{"Latin1Bytes", "\xC0\xE0", "\xC0\xE0", "\xC0\xE0"}),
    [](const testing::TestParamInfo<CaseChange>& param) { return param.param.name; });

}  // namespace
}  // namespace corvantis
