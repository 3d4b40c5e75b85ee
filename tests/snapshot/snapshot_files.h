// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// What the snapshot tests share: scratch folders, running the real tool with
// a time limit, and reading PNG and GIF files back with libpng and giflib.

#include <dirent.h>
#include <fcntl.h>
#include <gif_lib.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "platform/console.h"
#include "platform/display.h"
#include "platform/machine.h"
#include "platform/palette_colours.h"
#include "show/driver.h"

extern char** environ;

namespace corvantis::snapshot_test {

// A fresh folder under $TMPDIR (or /tmp), removed with all it holds at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/corvantis-snapshot-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) != nullptr) path_ = name.data();
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    if (path_.empty()) return;
    std::error_code ignored;
    // Give back any permission a test took away, so that all of it goes.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }

  bool Made() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// The names in a folder, sorted, without . and ..; hidden ones included.
inline std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ToolRun {
  int status = -1;  // the exit status, 128 + the signal that ended it, or -1
  bool timedOut = false;
  std::string out;
  std::string err;
};

// Runs `command` (its first word the program's path) with its input from
// /dev/null, its output into `outputFile` when one is named, for at most
// `limit`; on time-out it is killed, and waited for in every case.
inline ToolRun RunCommand(std::vector<std::string> words,
                          std::chrono::seconds limit = std::chrono::seconds(60),
                          const char* outputFile = nullptr) {
  ToolRun run;
  int outPipe[2];
  int errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0) return run;
  if (pipe2(errPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (outputFile != nullptr)
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile, O_WRONLY, 0);
  else
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);

  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, words.front().c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outPipe[1]);
  close(errPipe[1]);
  if (spawned != 0) {
    close(outPipe[0]);
    close(errPipe[0]);
    run.err = std::string("cannot start the tool: ") + std::strerror(spawned);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&run.out, &run.err};
  int open = 2;
  while (open > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timedOut = true;
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& fd : fds) {
    if (fd.fd >= 0) close(fd.fd);
  }
  int wait = 0;
  while (waitpid(pid, &wait, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(wait)) run.status = WEXITSTATUS(wait);
  if (WIFSIGNALED(wait)) run.status = 128 + WTERMSIG(wait);
  return run;
}

// Runs the real corvantis-snapshot with `arguments`, as RunCommand does.
inline ToolRun RunTool(const std::vector<std::string>& arguments,
                       std::chrono::seconds limit = std::chrono::seconds(60),
                       const char* outputFile = nullptr) {
  std::vector<std::string> words = {CORVANTIS_SNAPSHOT_TOOL};
  words.insert(words.end(), arguments.begin(), arguments.end());
  return RunCommand(std::move(words), limit, outputFile);
}

// The finished picture as the real program draws it at full speed: what the
// first refresh of the palette loop shows.
inline std::unique_ptr<Pixels> FinishedPicture() {
  auto picture = std::make_unique<Pixels>();
  MemoryHost host;
  host.EndAt(1, 0);
  host.onRefresh = [&picture](const Display& display, long) { *picture = display.PixelBuffer(); };
  Machine machine(host);
  MemoryConsole console;
  try {
    RunShow(machine, console);
  } catch (const ShowEnded&) {
  }
  return picture;
}

// A PNG file as libpng reads it, untransformed.
struct DecodedPng {
  bool read = false;
  char error[256] = {};
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bitDepth = 0;
  int colourType = 0;
  int interlace = 0;
  int paletteEntries = 0;
  png_color palette[PNG_MAX_PALETTE_LENGTH] = {};
  bool pixelsRead = false;
};

inline void OnReadError(png_structp png, png_const_charp message) {
  auto* decoded = static_cast<DecodedPng*>(png_get_error_ptr(png));
  std::strncpy(decoded->error, message, sizeof decoded->error - 1);
  png_longjmp(png, 1);
}

inline void OnReadWarning(png_structp, png_const_charp) {}

// C style, because libpng reports errors by longjmp to the setjmp here: the
// rows go into `pixels` (room for `capacity` bytes) only when the file is an
// 8-bit palette picture that fits.
inline bool ReadPng(std::FILE* file, DecodedPng* decoded, std::uint8_t* pixels,
                    std::size_t capacity) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, decoded, OnReadError, OnReadWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png)) != 0) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  png_get_IHDR(png, info, &decoded->width, &decoded->height, &decoded->bitDepth,
               &decoded->colourType, &decoded->interlace, nullptr, nullptr);
  png_colorp palette = nullptr;
  int entries = 0;
  if (png_get_PLTE(png, info, &palette, &entries) != 0) {
    decoded->paletteEntries = entries;
    std::memcpy(decoded->palette, palette, static_cast<std::size_t>(entries) * sizeof *palette);
  }
  const std::size_t size = static_cast<std::size_t>(decoded->width) * decoded->height;
  if (decoded->bitDepth == 8 && decoded->colourType == PNG_COLOR_TYPE_PALETTE &&
      decoded->interlace == PNG_INTERLACE_NONE && png_get_rowbytes(png, info) == decoded->width &&
      size <= capacity) {
    for (png_uint_32 y = 0; y < decoded->height; ++y) {
      png_read_row(png, pixels + static_cast<std::size_t>(y) * decoded->width, nullptr);
    }
    png_read_end(png, nullptr);
    decoded->pixelsRead = true;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  decoded->read = true;
  return true;
}

// Reads a whole-screen palette PNG; `pixels` gets its rows.
inline DecodedPng ReadPngFile(const std::string& path, Pixels& pixels) {
  DecodedPng decoded;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    std::strncpy(decoded.error, "cannot open the file", sizeof decoded.error - 1);
    return decoded;
  }
  ReadPng(file, &decoded, pixels.data(), pixels.size());
  std::fclose(file);
  return decoded;
}

// A GIF as giflib reads it, each frame also composited onto the canvas the
// way a viewer shows it.
struct DecodedGif {
  struct Frame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    bool localColours = false;
    std::vector<Rgb> colours;
    std::vector<std::uint8_t> raster;
    int delay = -1;
    int disposal = -1;
    int transparent = NO_TRANSPARENT_COLOR;
  };

  std::string error;
  int width = 0;
  int height = 0;
  int loopCount = -1;  // from the NETSCAPE2.0 extension; -1 without one
  std::vector<Frame> frames;

  // Paints `frame` over `canvas` (width * height colours), skipping its
  // transparent pixels, as a viewer does with frames it does not dispose of.
  void Paint(const Frame& frame, std::vector<Rgb>& canvas) const {
    for (int y = 0; y < frame.height; ++y) {
      for (int x = 0; x < frame.width; ++x) {
        const int index = frame.raster[static_cast<std::size_t>(y * frame.width + x)];
        if (index == frame.transparent) continue;
        const int cx = frame.left + x;
        const int cy = frame.top + y;
        if (cx >= width || cy >= height || index >= static_cast<int>(frame.colours.size())) {
          continue;
        }
        canvas[static_cast<std::size_t>(cy * width + cx)] =
            frame.colours[static_cast<std::size_t>(index)];
      }
    }
  }
};

inline std::vector<Rgb> ColoursOf(const ColorMapObject* map) {
  std::vector<Rgb> colours;
  if (map == nullptr) return colours;
  for (int i = 0; i < map->ColorCount; ++i) {
    colours.push_back(Rgb{map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return colours;
}

// The loop count of a NETSCAPE2.0 application extension among `blocks`.
inline int LoopCountIn(const ExtensionBlock* blocks, int count) {
  for (int i = 0; i + 1 < count; ++i) {
    const ExtensionBlock& block = blocks[i];
    const ExtensionBlock& data = blocks[i + 1];
    if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
        std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && data.ByteCount >= 3 &&
        data.Bytes[0] == 1) {
      return data.Bytes[1] | (data.Bytes[2] << 8);
    }
  }
  return -1;
}

inline DecodedGif ReadGifFile(const std::string& path) {
  DecodedGif decoded;
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) {
    decoded.error = GifErrorString(error);
    return decoded;
  }
  if (DGifSlurp(gif) == GIF_ERROR) {
    decoded.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return decoded;
  }
  decoded.width = gif->SWidth;
  decoded.height = gif->SHeight;
  decoded.loopCount = LoopCountIn(gif->ExtensionBlocks, gif->ExtensionBlockCount);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    if (decoded.loopCount < 0) {
      decoded.loopCount = LoopCountIn(image.ExtensionBlocks, image.ExtensionBlockCount);
    }
    DecodedGif::Frame frame;
    frame.left = image.ImageDesc.Left;
    frame.top = image.ImageDesc.Top;
    frame.width = image.ImageDesc.Width;
    frame.height = image.ImageDesc.Height;
    frame.interlaced = image.ImageDesc.Interlace;
    frame.localColours = image.ImageDesc.ColorMap != nullptr;
    frame.colours = ColoursOf(frame.localColours ? image.ImageDesc.ColorMap : gif->SColorMap);
    const std::size_t size =
        static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    frame.raster.assign(image.RasterBits, image.RasterBits + size);
    GraphicsControlBlock control{};
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      frame.delay = control.DelayTime;
      frame.disposal = control.DisposalMode;
      frame.transparent = control.TransparentColor;
    }
    decoded.frames.push_back(std::move(frame));
  }
  DGifCloseFile(gif, &error);
  return decoded;
}

}  // namespace corvantis::snapshot_test
