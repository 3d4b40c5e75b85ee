// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace corvantis {
namespace {

// Checks how the hosts read an environment variable: an empty value counts the same as no
// variable, and other text comes through unchanged. Each case's value is put into the process
// environment under a name of the test's own before the test body and removed after it.
constexpr const char* kName = "CORVANTIS_ENVIRONMENT_TEST";

// The variable as a case sets it, or unset; `given` is what the hosts
// should read of it (nullptr for none).
struct EnvironmentCase {
  const char* name;
  const char* value;
  const char* given;
};

class EnvironmentTest : public testing::TestWithParam<EnvironmentCase> {
 protected:
  void SetUp() override {
    if (GetParam().value == nullptr) {
      unsetenv(kName);
    } else {
      // The 1 makes setenv replace a value that is already there.
      setenv(kName, GetParam().value, 1);
    }
  }
  void TearDown() override { unsetenv(kName); }
};

TEST_P(EnvironmentTest, EmptyCountsAsUnset) {
  const EnvironmentCase& given = GetParam();
  const char* value = EnvironmentValue(kName);
  if (given.given == nullptr) {
    EXPECT_EQ(value, nullptr);
  } else {
    // Fatal, because building a std::string from a null pointer below would be undefined.
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(std::string(value), given.given);
  }
  // The yes-or-no reading has to agree with the pointer reading in each case.
  EXPECT_EQ(EnvironmentSet(kName), given.given != nullptr);
}

// A single space is the nearest case to empty that still counts as set.
INSTANTIATE_TEST_SUITE_P(Values, EnvironmentTest,
                         testing::Values(EnvironmentCase{"Unset", nullptr, nullptr},
                                         EnvironmentCase{"Empty", "", nullptr},
                                         EnvironmentCase{"OneSpace", " ", " "},
                                         EnvironmentCase{"Display", ":0", ":0"}),
                         [](const testing::TestParamInfo<EnvironmentCase>& param) {
                           return param.param.name;
                         });

}  // namespace
}  // namespace corvantis
