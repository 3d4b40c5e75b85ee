// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/icon.h"
#include "snapshot/snapshot.h"

namespace {

// Reads the command line and runs one of two jobs: writing the two pictures into a folder, or
// writing a single icon file. The argument loop only gathers what was asked for, and no picture is
// drawn until the whole line has been read and checked, so a wrong command line leaves the disk
// untouched. Failures of either job arrive as exceptions, which become one line on standard error
// and status 1. Usage faults end with status 2.
constexpr const char* kProgram = "corvantis-snapshot";
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

// The icon limits and the exit codes are written out in this text, while the size error in main
// takes its limits from the constants, so a change to those needs an edit here too.
constexpr const char* kHelp =
    "usage: corvantis-snapshot FOLDER\n"
    "       corvantis-snapshot --icon SIZE FILE\n"
    "\n"
    "Runs the Corvantis show on an in-memory screen and writes two pictures of\n"
    "it into FOLDER, which must exist:\n"
    "\n"
    "  corvantis.png  the finished picture: 640x480, 8-bit indexed; each pixel\n"
    "                 value is its colour attribute (0..15), and the 16-entry\n"
    "                 palette is the one the palette cycling starts from\n"
    "  corvantis.gif  one full turn of the palette ring: 10 frames, 2/100 s\n"
    "                 each, looping forever\n"
    "\n"
    "Files of these names are replaced. Each file appears whole or not at all,\n"
    "and neither is put in place unless both were written.\n"
    "\n"
    "With --icon, writes only FILE instead: the finished picture as a SIZE x SIZE\n"
    "icon (16 to 640), an 8-bit RGBA PNG, drawn again at that size in the\n"
    "picture's own colours (the streaks as lines one pixel wide, fewer where\n"
    "they would run together), centred with transparent bands above and below.\n"
    "\n"
    "Options:\n"
    "  --icon SIZE FILE  write the icon FILE instead of the two pictures\n"
    "  -h, --help        show this help and exit\n"
    "  --                end of options: the next argument is the folder\n"
    "\n"
    "Exit status: 0 when both files were written, 1 when they could not be,\n"
    "2 for a wrong command line.\n";

// Returns the status rather than exiting, so that main can report a fault and leave in one return
// statement.
int WrongUsage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s FOLDER (see %s --help)\n", kProgram, problem.c_str(),
               kProgram, kProgram);
  return kWrongUsage;
}

// An icon size in at most three decimal digits, within the sizes MakeIcon
// takes.
std::optional<int> ParseIconSize(std::string_view text) {
  // Three digits always fit an int, so overflow cannot arise below; "1000" already stops here.
  if (text.empty() || text.size() > 3) return std::nullopt;
  const char* const end = text.data() + text.size();
  int size = 0;
  const auto [stop, error] = std::from_chars(text.data(), end, size);
  // Trailing characters count as a fault: "64x" parses as 64 but stops before the end. A minus
  // sign does parse, and "-16" then falls to the range check.
  if (error != std::errc() || stop != end) return std::nullopt;
  if (size < corvantis::kSmallestIcon || size > corvantis::kLargestIcon) return std::nullopt;
  return size;
}

// A help that cannot be written (a full disk, a closed pipe) fails like any
// other write: status 1 and why, on standard error.
int PrintHelp() {
  errno = 0;
  // Output to stdout may sit in its buffer, so a full disk may show only at the flush.
  const bool written = std::fputs(kHelp, stdout) >= 0 && std::fflush(stdout) == 0;
  if (written) return 0;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "%s: cannot write the help: %s\n", kProgram, std::strerror(error));
  return kFailed;
}

}  // namespace

// The command line read in order, a branch an option or a fault, each ending
// with the status it gives.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
int main(int argc, char** argv) {
  std::vector<std::string> folders;
  // Also records whether --icon was seen: a bad size returns at once, so past that branch an empty
  // value means no --icon.
  std::optional<int> iconSize;
  std::string iconFile;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      return PrintHelp();
    }
    if (!optionsEnded && argument == "--icon") {
      if (iconSize) return WrongUsage("--icon given twice");
      // With "--icon 64 a.png" alone, argc is 4 and i is 1, so i + 2 is 3, the last valid index.
      if (i + 2 >= argc) return WrongUsage("--icon takes a SIZE and a FILE");
      iconSize = ParseIconSize(argv[i + 1]);
      if (!iconSize) {
        return WrongUsage("icon size '" + std::string(argv[i + 1]) + "' is not a number from " +
                          std::to_string(corvantis::kSmallestIcon) + " to " +
                          std::to_string(corvantis::kLargestIcon));
      }
      iconFile = argv[i + 2];
      // Skips SIZE and FILE, which are taken as they stand, so FILE may begin with a dash.
      i += 2;
    } else if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      // A lone "-" is too short to get here and counts as a folder name, as does anything after
      // "--".
      return WrongUsage("unknown option '" + std::string(argument) + "'");
    } else {
      folders.emplace_back(argument);
    }
  }
  // Checked after the loop, so a folder clashes with --icon whether it comes before or after it.
  if (iconSize && !folders.empty()) return WrongUsage("--icon writes one file, and no folder");
  if (iconSize) {
    try {
      corvantis::WriteIconFile(iconFile, *iconSize);
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
      return kFailed;
    }
    return 0;
  }
  if (folders.empty()) return WrongUsage("no folder given");
  if (folders.size() > 1) {
    return WrongUsage("one folder only, " + std::to_string(folders.size()) + " given");
  }

  try {
    corvantis::WriteSnapshot(folders.front());
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kFailed;
  }
  return 0;
}
