#pragma once

#include <chrono>

namespace corvantis {

// How long the start waits for `tmux -V`: it answers in a few milliseconds,
// and one that hangs (a wrapper waiting on something, a stalled system)
// must not hold the start up.
constexpr std::chrono::milliseconds kTmuxCommandPatience{500};

// The version of the tmux the show runs in, from `tmux -V` (303 for 3.3a);
// -1 where it does not say within `patience`. tmux is found by name on PATH
// and run without a shell, with no input and its errors dropped; by the
// time this returns it has been ended, with whatever it started, and waited
// for. An end signal ends the wait at once and throws ShowEnded.
int TmuxCommandVersion(std::chrono::milliseconds patience = kTmuxCommandPatience);

}  // namespace corvantis
