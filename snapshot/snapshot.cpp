#include "snapshot/snapshot.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "snapshot/capture.h"
#include "snapshot/error.h"
#include "snapshot/gif_writer.h"
#include "snapshot/output_file.h"
#include "snapshot/palette_colours.h"
#include "snapshot/png_writer.h"

namespace corvantis {

namespace {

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
  std::string folder = folderPath;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  RequireFolder(folder);
  // Both temporaries first: a folder that takes no files fails at once.
  OutputFile picture(folder, kPictureFileName);
  OutputFile animation(folder, kAnimationFileName);

  const std::unique_ptr<ShowCapture> capture = CaptureShow();
  WritePng(picture.Stream(), capture->picture, ExpandPalette(capture->loopStart));
  std::vector<RgbPalette> frames;
  frames.reserve(capture->ring.size());
  for (const Palette& palette : capture->ring) frames.push_back(ExpandPalette(palette));
  WriteGif(animation.Stream(), capture->picture, frames, kAnimationFrameDelay);

  picture.Finish();
  animation.Finish();
  picture.Commit();
  animation.Commit();
}

}  // namespace corvantis
