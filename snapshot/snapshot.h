// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

namespace corvantis {

// The files the snapshot writes, and the delay of each frame of the
// animation in hundredths of a second.
inline constexpr const char* kPictureFileName = "corvantis.png";
inline constexpr const char* kAnimationFileName = "corvantis.gif";
inline constexpr int kAnimationFrameDelay = 2;

// Runs the show and writes both files into `folder`, which must exist,
// replacing older ones. Each file appears whole or not at all, and nothing
// is put in place until both are written: after any failure before that the
// folder is as it was. Throws SnapshotError saying why.
void WriteSnapshot(const std::string& folder);

// Runs the show and writes a `size` x `size` RGBA PNG icon of the finished
// picture (see MakeIcon) to `path`, whose folder must exist, replacing an
// older file; it appears whole or not at all. Throws SnapshotError.
void WriteIconFile(const std::string& path, int size);

}  // namespace corvantis
