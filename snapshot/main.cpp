#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "snapshot/error.h"
#include "snapshot/snapshot.h"

namespace {

constexpr const char* kProgram = "corvantis-snapshot";
constexpr int kFailed = 1;
constexpr int kWrongUsage = 2;

constexpr const char* kHelp =
    "usage: corvantis-snapshot FOLDER\n"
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
    "Options:\n"
    "  -h, --help  show this help and exit\n"
    "  --          end of options: the next argument is the folder\n"
    "\n"
    "Exit status: 0 when both files were written, 1 when they could not be,\n"
    "2 for a wrong command line.\n";

int WrongUsage(const std::string& problem) {
  std::fprintf(stderr, "%s: %s\nusage: %s FOLDER (see %s --help)\n", kProgram, problem.c_str(),
               kProgram, kProgram);
  return kWrongUsage;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folders;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (!optionsEnded && (argument == "-h" || argument == "--help")) {
      std::fputs(kHelp, stdout);
      return std::fflush(stdout) == 0 ? 0 : kFailed;
    }
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
      return WrongUsage("unknown option '" + std::string(argument) + "'");
    } else {
      folders.emplace_back(argument);
    }
  }
  if (folders.empty()) return WrongUsage("no folder given");
  if (folders.size() > 1) return WrongUsage("one folder only, " + std::to_string(folders.size()) +
                                            " given");

  try {
    corvantis::WriteSnapshot(folders.front());
  } catch (const corvantis::SnapshotError& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kFailed;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", kProgram, error.what());
    return kFailed;
  }
  return 0;
}
