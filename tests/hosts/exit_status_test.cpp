// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "hosts/exit_status.h"

#include <gtest/gtest.h>

#include <csignal>
#include <ostream>

namespace corvantis {
namespace {

// The statuses a shell reports for a program that the signal ended, which
// the scripts that start the show look for.
struct SignalStatus {
  int signal;
  int status;
};

// The case's name in the test list: its input, stable from build to build.
void PrintTo(const SignalStatus& c, std::ostream* out) { *out << "signal " << c.signal; }

class ExitStatusForSignalTest : public testing::TestWithParam<SignalStatus> {};

TEST_P(ExitStatusForSignalTest, IsTheShellsStatusForTheSignal) {
  EXPECT_EQ(ExitStatusForSignal(GetParam().signal), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(EndSignals, ExitStatusForSignalTest,
                         testing::Values(SignalStatus{SIGHUP, 129}, SignalStatus{SIGQUIT, 131},
                                         SignalStatus{SIGTERM, 143}));

TEST(LostScreenStatus, IsTheStatusOfAHangUp) { EXPECT_EQ(kLostScreenStatus, 129); }

}  // namespace
}  // namespace corvantis
