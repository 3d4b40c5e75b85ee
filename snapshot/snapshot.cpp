// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/palette_colours.h"
#include "snapshot/capture.h"
#include "snapshot/error.h"
#include "snapshot/gif_writer.h"
#include "snapshot/icon.h"
#include "snapshot/output_file.h"
#include "snapshot/png_writer.h"

namespace corvantis {

namespace {

// Runs the show and turns what it captured into image files: a still PNG with an animated GIF in
// one folder, or a single icon PNG at a path. Both entry points check the folder and open their
// OutputFile temporaries before CaptureShow, then encode into those streams, and put files in
// place as the last step. An exception anywhere between leaves the removal of the temporaries to
// the OutputFile objects going out of scope.
void RequireFolder(const std::string& folder) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) throw SnapshotError("no such folder: '" + folder + "'");
    throw SnapshotError("cannot reach the folder '" + folder + "': " + std::strerror(errno));
  }
  if (!S_ISDIR(status.st_mode)) throw SnapshotError("not a folder: '" + folder + "'");
}

}  // namespace

void WriteSnapshot(const std::string& folderPath) {
  // Trailing slashes go, so "out//" becomes "out", but a lone "/" keeps its one character and
  // stays the root.
  std::string folder = folderPath;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  RequireFolder(folder);
  // Both temporaries first: a folder that takes no files fails at once.
  OutputFile picture(folder, kPictureFileName);
  OutputFile animation(folder, kAnimationFileName);

  const std::unique_ptr<ShowCapture> capture = CaptureShow();
  WritePng(picture.Stream(), capture->picture, ToRgbPalette(capture->loopStart));
  std::vector<RgbPalette> frames;
  frames.reserve(capture->ring.size());
  for (const Palette& palette : capture->ring) frames.push_back(ToRgbPalette(palette));
  WriteGif(animation.Stream(), capture->picture, frames, kAnimationFrameDelay);

  CommitTogether(picture, animation);
}

void WriteIconFile(const std::string& path, int size) {
  if (size < kSmallestIcon || size > kLargestIcon) {
    throw SnapshotError("an icon is " + std::to_string(kSmallestIcon) + " to " +
                        std::to_string(kLargestIcon) + " pixels wide");
  }
  // "icon.png" splits into "." and "icon.png", "/icon.png" into "/" and "icon.png", "a/b.png" into
  // "a" and "b.png". A path ending in a slash leaves an empty name and is refused below.
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) throw SnapshotError("no file name in '" + path + "'");
  RequireFolder(folder);
  OutputFile file(folder, name);
  const std::unique_ptr<ShowCapture> capture = CaptureShow();
  WriteIconPng(file.Stream(),
               MakeIcon(capture->picture, ToRgbPalette(capture->loopStart), RecordStreaks(), size));
  // Must come before Commit: a write error that shows only at the flush or the close then throws
  // while an older icon is still in place.
  file.Finish();
  file.Commit();
}

}  // namespace corvantis
