// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <termios.h>

#include <chrono>
#include <string_view>

namespace corvantis {

// The terminal's way back, for every way out: the host's own close, a crash,
// a stop from outside, an end signal. Plain functions over plain data that
// the signal handlers can reach: armed before anything of the terminal's is
// changed, they give back its modes and write the bytes that undo the rest
// (its palette entries, its screen). The handlers call only
// async-signal-safe functions and read only what was written before they
// could see it.

// How long a restore waits for a terminal to take the bytes that give it
// back. Ending on a signal it waits briefly: a terminal that stopped reading
// (a hung connection, a stopped emulator) must not keep the process alive.
constexpr std::chrono::milliseconds kPatienceOnSignal{250};
constexpr std::chrono::milliseconds kPatience{5000};

// From now on every way out sets `input` back to the modes `saved` (as the
// show found them) and writes the restore bytes to `output`, none until
// SetRestoreBytes. An end signal from now on makes `output` non-blocking, so
// that a write the show is blocked in returns at once, and every later one.
void ArmRestore(int input, int output, const termios& saved);

// The bytes that give the rest of the terminal back, written before its
// modes; false, with nothing changed, where they are too long to keep.
bool SetRestoreBytes(std::string_view bytes);

// After a stop gave the terminal back and the show has taken it again.
void RearmRestore();

// The device-attributes answers (ESC [ ? ... c) the terminal still owes the
// show, and until when they are awaited: every way out reads them in and
// drops them, within its patience, before it gives the terminal back, so
// that none lands at the shell's prompt (or on its screen, echoed).
void SetAnswersOwed(long answers, std::chrono::steady_clock::time_point until);

// Gives the terminal back now: as much of the restore bytes as it takes
// within `patience`, the answers it owes, the keys typed ahead flushed, its
// modes. An end signal no longer touches the output.
void RestoreNow(std::chrono::milliseconds patience);

// The handlers: a crash, or any other signal whose default action ends the
// process (but the end signals, which the host answers itself), gives the
// terminal back, then goes on as it would have, ending the process by that
// signal; a stop from outside gives it back, stops, and notes the continue;
// a resize is noted.
void InstallRestoreHandlers();
void RemoveRestoreHandlers();

// Whether the terminal was resized, or the process continued after a stop,
// since the last call.
bool TakeResize();
bool TakeContinue();

}  // namespace corvantis
