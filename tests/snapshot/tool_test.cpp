// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The real corvantis-snapshot on its command line: statuses, messages, and
// what it leaves in the folder when it cannot do its work.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/snapshot/snapshot_files.h"

namespace corvantis::snapshot_test {
namespace {

// Starts the built tool as a child process and judges it from outside, by its exit status, the
// text on its two output streams and the names left in a folder. The statuses expected are 0 for
// work done, 1 for work that failed and 2 for a command line that was refused. A test that needs
// files makes its own ScratchFolder, sets the scene there, runs the tool and then compares
// Entries, so tests do not depend on each other's files. Entries returns sorted names, so the pair
// listed here has to stay in that order, gif before png.
const std::vector<std::string> kBothFiles = {"corvantis.gif", "corvantis.png"};

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(SnapshotTool, HelpSaysHowToUseItAndWhatItWrites) {
  for (const char* option : {"--help", "-h"}) {
    const ToolRun run = RunTool({option});
    EXPECT_EQ(run.status, 0) << option;
    EXPECT_TRUE(Contains(run.out, "usage: corvantis-snapshot FOLDER")) << run.out;
    EXPECT_TRUE(Contains(run.out, "corvantis.png")) << run.out;
    EXPECT_TRUE(Contains(run.out, "corvantis.gif")) << run.out;
    EXPECT_EQ(run.err, "") << option;
  }
}

TEST(SnapshotTool, AHelpThatCannotBeWrittenFailsWithStatusOneAndSaysWhy) {
  // RunCommand opens /dev/full as the child's standard output, where writes fail with ENOSPC. The
  // output pipe is not connected then, so only standard error can tell what happened.
  const ToolRun run = RunTool({"--help"}, std::chrono::seconds(60), "/dev/full");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "corvantis-snapshot: cannot write the help: No space left on device\n");
}

TEST(SnapshotTool, AWrongCommandLineIsRefusedWithStatusTwoAndWritesNothing) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.Made());
  // Two of the cases name a real, writable folder beside the mistake. They show that a good folder
  // on the line does not get files once the line as a whole is refused.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"no arguments", {}, "no folder given"},
      {"two folders", {folder.Path(), folder.Path()}, "one folder only, 2 given"},
      {"an unknown option", {"--frobnicate"}, "unknown option '--frobnicate'"},
      {"an unknown option before a good folder", {"-x", folder.Path()}, "unknown option '-x'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.name;
    // Looked for as a part of the text, because the usage line is expected on the same stream.
    EXPECT_TRUE(Contains(run.err, "corvantis-snapshot: " + c.message)) << c.name << ": " << run.err;
    EXPECT_TRUE(Contains(run.err, "usage: corvantis-snapshot FOLDER")) << c.name;
    EXPECT_EQ(run.out, "") << c.name;
    EXPECT_TRUE(Entries(folder.Path()).empty()) << c.name;
  }
}

TEST(SnapshotTool, AnIconIsOneSquareRgbaPngOfTheSizeAsked) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.Made());
  for (const int size : {16, 48, 256}) {
    const std::string path = folder / ("icon" + std::to_string(size) + ".png");
    const ToolRun run = RunTool({"--icon", std::to_string(size), path});
    ASSERT_EQ(run.status, 0) << size << ": " << run.err;
    EXPECT_EQ(run.out + run.err, "") << size;
    // ReadPng copies rows only for 8-bit palette pictures. For an RGBA icon it stops after the
    // header, leaves this buffer as it was and still sets read, so the checks below rest on the
    // header alone.
    Pixels unused{};
    const DecodedPng png = ReadPngFile(path, unused);
    ASSERT_TRUE(png.read) << size << ": " << png.error;
    EXPECT_EQ(png.width, static_cast<png_uint_32>(size));
    EXPECT_EQ(png.height, static_cast<png_uint_32>(size));
    EXPECT_EQ(png.bitDepth, 8);
    EXPECT_EQ(png.colourType, PNG_COLOR_TYPE_RGB_ALPHA);
  }
  // Names sort as text, not by number: icon256 comes before icon48 because '2' is less than '4'.
  // An exact list also rules out temporary files left by any of the three runs.
  EXPECT_EQ(Entries(folder.Path()),
            (std::vector<std::string>{"icon16.png", "icon256.png", "icon48.png"}));
}

TEST(SnapshotTool, AWrongIconCommandLineIsRefusedWithStatusTwoAndWritesNothing) {
  ScratchFolder folder;
  ASSERT_TRUE(folder.Made());
  const std::string file = folder / "icon.png";
  // 15 and 641 lie just outside the range. Several of the other texts would give the acceptable 48
  // to a lenient parser: '+48', ' 48' and '48 ' when signs or spaces are let through, 0x30 as
  // hexadecimal, and 4294967344, which is 2^32 + 48, when cut to 32 bits.
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {"no size or file", {"--icon"}, "--icon takes a SIZE and a FILE"},
      {"no file", {"--icon", "48"}, "--icon takes a SIZE and a FILE"},
      {"too small", {"--icon", "15", file}, "icon size '15' is not a number from 16 to 640"},
      {"too large", {"--icon", "641", file}, "icon size '641' is not a number from 16 to 640"},
      {"not a number", {"--icon", "4x", file}, "icon size '4x' is not a number from 16 to 640"},
      {"negative", {"--icon", "-48", file}, "icon size '-48' is not a number from 16 to 640"},
      {"empty", {"--icon", "", file}, "icon size '' is not a number from 16 to 640"},
      {"signed", {"--icon", "+48", file}, "icon size '+48' is not a number from 16 to 640"},
      {"with a space before",
       {"--icon", " 48", file},
       "icon size ' 48' is not a number from 16 to 640"},
      {"with a space after",
       {"--icon", "48 ", file},
       "icon size '48 ' is not a number from 16 to 640"},
      {"hexadecimal", {"--icon", "0x30", file}, "icon size '0x30' is not a number from 16 to 640"},
      {"beyond any int",
       {"--icon", "4294967344", file},
       "icon size '4294967344' is not a number from 16 to 640"},
      {"a folder as well",
       {"--icon", "48", file, folder.Path()},
       "--icon writes one file, and no folder"},
      {"twice", {"--icon", "48", file, "--icon", "16", file}, "--icon given twice"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool(c.arguments);
    EXPECT_EQ(run.status, 2) << c.name;
    EXPECT_TRUE(Contains(run.err, "corvantis-snapshot: " + c.message)) << c.name << ": " << run.err;
    // The FILE named in the cases lies in this folder, so an icon written in spite of the refusal
    // would show up here.
    EXPECT_TRUE(Entries(folder.Path()).empty()) << c.name;
  }
  // The command line is well formed here and only the file system stands in the way, hence status
  // 1 and not 2.
  const ToolRun missing = RunTool({"--icon", "48", folder / "missing/icon.png"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(Contains(missing.err, "no such folder")) << missing.err;
}

TEST(SnapshotTool, AFolderItCannotWriteIntoFailsWithStatusOneAndLeavesNoFile) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Made());
  {
    std::FILE* file = std::fopen((scratch / "plain.txt").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
  }
  // The / of ScratchFolder binds tighter than +, so each path is joined first and then set between
  // the quotes of its message.
  const struct {
    const char* name;
    std::string folder;
    std::string message;
  } cases[] = {
      {"a missing folder", scratch / "missing", "no such folder: '" + scratch / "missing" + "'"},
      {"a file", scratch / "plain.txt", "not a folder: '" + scratch / "plain.txt" + "'"},
      // Not even root can create files in /proc.
      {"a folder that takes no new files", "/proc", "cannot create files in '/proc'"},
  };
  for (const auto& c : cases) {
    const ToolRun run = RunTool({c.folder});
    EXPECT_EQ(run.status, 1) << c.name;
    EXPECT_TRUE(Contains(run.err, "corvantis-snapshot: " + c.message)) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.name;
    // The one name left shows that the missing folder was not created and that plain.txt gained no
    // neighbour.
    EXPECT_EQ(Entries(scratch.Path()), std::vector<std::string>{"plain.txt"}) << c.name;
  }
  // /proc has entries of its own, so it cannot be compared with an empty list; names are searched
  // instead.
  for (const std::string& name : Entries("/proc")) {
    EXPECT_EQ(name.find("corvantis"), std::string::npos) << name;
  }
}

TEST(SnapshotTool, AFolderWithoutWritePermissionFailsWithStatusOne) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "running as root, whom permission bits do not stop; "
                    "the /proc case covers a folder that takes no files";
  }
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Made());
  const std::string folder = scratch / "read-only";
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  const ToolRun run = RunTool({folder});
  // Given back before the checks, since ScratchFolder restores permissions on its top folder only.
  // A file left in this inner one could not be deleted without write permission here.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "cannot create files in '" + folder + "': Permission denied"))
      << run.err;
  EXPECT_TRUE(Entries(folder).empty());
}

TEST(SnapshotTool, AFailureToPutTheFilesInPlaceLeavesNoTemporaryAndNoHalfOfThePair) {
  // A folder where the picture should go: the rename onto it fails.
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Made());
  ASSERT_EQ(mkdir((scratch / "corvantis.png").c_str(), 0755), 0);
  const ToolRun run = RunTool({scratch.Path()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "cannot put '" + scratch / "corvantis.png" + "' in place"))
      << run.err;
  // Neither the animation nor a temporary may remain, although the animation's own name was free.
  EXPECT_EQ(Entries(scratch.Path()), std::vector<std::string>{"corvantis.png"});
  EXPECT_TRUE(Entries(scratch / "corvantis.png").empty());
}

TEST(SnapshotTool, WhenOneFileCannotBePutInPlaceTheOtherIsNotTouched) {
  // A folder where the animation should go, beside an older picture or none.
  for (const bool olderPicture : {true, false}) {
    ScratchFolder scratch;
    ASSERT_TRUE(scratch.Made());
    ASSERT_EQ(mkdir((scratch / "corvantis.gif").c_str(), 0755), 0);
    if (olderPicture) {
      std::FILE* file = std::fopen((scratch / "corvantis.png").c_str(), "wb");
      ASSERT_NE(file, nullptr);
      std::fputs("the older picture", file);
      ASSERT_EQ(std::fclose(file), 0);
    }
    const ToolRun run = RunTool({scratch.Path()});
    EXPECT_EQ(run.status, 1) << olderPicture;
    EXPECT_TRUE(Contains(run.err, "cannot put '" + scratch / "corvantis.gif" + "' in place"))
        << run.err;
    // Without an older picture the new one must not stay behind alone; with one, both names were
    // there before the run.
    EXPECT_EQ(Entries(scratch.Path()),
              olderPicture ? kBothFiles : std::vector<std::string>{"corvantis.gif"});
    if (olderPicture) {
      EXPECT_TRUE(ReadWholeFile(scratch / "corvantis.png") == "the older picture");
    }
  }
}

// Where no hard link to the older picture can be made, nothing else may go
// wrong: a user's folder in which the older picture is another owner's
// (whose files the kernel lets no one else link to) and the animation's name
// cannot be replaced (an immutable file). The tool runs as that user.
TEST(SnapshotTool, AnOlderPictureThatCannotBeLinkedToStaysWhenTheAnimationFails) {
  constexpr uid_t kUser = 65534;  // nobody
  constexpr gid_t kGroup = 65534;
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root to give the folder to another user and make a file immutable";
  }
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Made());
  // mkdtemp makes the folder with mode 0700, which would keep the other user from reaching both
  // the tool and the folder inside.
  ASSERT_EQ(chmod(scratch.Path().c_str(), 0755), 0);
  const std::string folder = scratch / "user";
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  ASSERT_EQ(chown(folder.c_str(), kUser, kGroup), 0);
  // The tool where that user can run it.
  const std::string tool = scratch / "corvantis-snapshot";
  std::filesystem::copy_file(CORVANTIS_SNAPSHOT_TOOL, tool);
  ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
  // ASSERT macros return from the function they stand in without a value, so this lambda has to
  // return void.
  const auto write = [](const std::string& path, const char* text) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs(text, file);
    ASSERT_EQ(std::fclose(file), 0);
  };
  const std::string png = folder + "/corvantis.png";
  const std::string gif = folder + "/corvantis.gif";
  write(png, "the older picture");
  write(gif, "the older animation");
  // Kept open across the run, so that the flag set through it can be cleared through it again.
  const int gifFd = open(gif.c_str(), O_RDONLY);
  ASSERT_GE(gifFd, 0);
  int flags = 0;
  // Flags are read first and written back with one bit added, so the file's other flags survive.
  // The variable stays true only if both calls succeed.
  bool immutable = ioctl(gifFd, FS_IOC_GETFLAGS, &flags) == 0;
  if (immutable) {
    flags |= FS_IMMUTABLE_FL;
    immutable = ioctl(gifFd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ToolRun run;
  if (immutable) {
    // The numbers here must match kUser and kGroup. RunTool would start the tool as root, so
    // setpriv is run instead and starts the copy after giving up root's user, group and extra
    // groups.
    run = RunCommand(
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", tool, folder});
    // Must come before anything that can leave the test: even root cannot delete an immutable
    // file, and the scratch folder would stay behind.
    flags &= ~FS_IMMUTABLE_FL;
    ioctl(gifFd, FS_IOC_SETFLAGS, &flags);
  }
  close(gifFd);
  // GTEST_SKIP returns at once, so it waits until the descriptor is closed. Without the flag the
  // tool was not run, and run still holds its initial status of -1.
  if (!immutable) GTEST_SKIP() << "this file system or process cannot make a file immutable";

  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "cannot put '" + gif + "' in place")) << run.err;
  EXPECT_EQ(Entries(folder), kBothFiles);
  EXPECT_TRUE(ReadWholeFile(png) == "the older picture");
  EXPECT_TRUE(ReadWholeFile(gif) == "the older animation");
}

TEST(SnapshotTool, ASecondRunReplacesTheFilesWithTheSameBytes) {
  ScratchFolder scratch;
  ASSERT_TRUE(scratch.Made());
  ASSERT_EQ(RunTool({scratch.Path()}).status, 0);
  const std::string png = ReadWholeFile(scratch / "corvantis.png");
  const std::string gif = ReadWholeFile(scratch / "corvantis.gif");
  // A folder argument after -- may look like an option.
  const ToolRun again = RunTool({"--", scratch.Path()});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Entries(scratch.Path()), kBothFiles);
  // ReadWholeFile gives an empty string for a file it cannot open, and two empty strings would
  // pass as the same bytes.
  EXPECT_FALSE(png.empty());
  EXPECT_TRUE(ReadWholeFile(scratch / "corvantis.png") == png);
  EXPECT_TRUE(ReadWholeFile(scratch / "corvantis.gif") == gif);

  // New files get the usual permissions, not those of a private temporary.
  const mode_t mask = umask(0);
  // umask can be read only by setting it, so the old value is put back at once. The tool inherited
  // the same mask when it was started.
  umask(mask);
  for (const std::string& name : kBothFiles) {
    struct stat status {};
    ASSERT_EQ(stat((scratch / name).c_str(), &status), 0);
    // With a mask of 022 this expects 0666 & ~022 = 0644, where a file made by mkstemp would have
    // 0600.
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << name;
  }
}

}  // namespace
}  // namespace corvantis::snapshot_test
