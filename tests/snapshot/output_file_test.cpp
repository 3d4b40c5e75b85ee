// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// Files that appear whole or not at all.

#include "snapshot/output_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "snapshot/error.h"
#include "tests/snapshot/snapshot_files.h"

namespace corvantis::snapshot_test {
namespace {

// Checks that output is written to a temporary in the target folder and takes its real name only
// on commit, alone or as a pair. Each test writes through Stream(), then finishes, commits,
// abandons or interrupts the file, and compares the folder's entries and contents with what should
// be left. Finish completes the temporary without renaming it; Commit does the renaming.
void WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

class OutputFileTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a folder.
  void SetUp() override { ASSERT_TRUE(folder_.Made()); }
  ScratchFolder folder_;
};

TEST_F(OutputFileTest, TheNameShowsNothingUntilTheWholeFileIsCommitted) {
  OutputFile file(folder_.Path(), "picture.png");
  std::fputs("complete", file.Stream());
  // Until then only a hidden temporary in the same folder exists.
  const std::vector<std::string> pending = Entries(folder_.Path());
  ASSERT_EQ(pending.size(), 1U);
  // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
  // temporary's name is left open.
  EXPECT_EQ(pending[0].rfind(".picture.png.", 0), 0U) << pending[0];
  file.Finish();
  EXPECT_EQ(Entries(folder_.Path()), pending);
  file.Commit();
  EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"picture.png"});
  EXPECT_EQ(ReadWholeFile(folder_ / "picture.png"), "complete");
}

TEST_F(OutputFileTest, AFileGivenUpBeforeCommitLeavesTheOlderOneAsItWas) {
  WriteText(folder_ / "picture.png", "older");
  for (const bool finished : {false, true}) {
    {
      OutputFile file(folder_.Path(), "picture.png");
      std::fputs("half", file.Stream());
      if (finished) file.Finish();
    }
    EXPECT_EQ(Entries(folder_.Path()), std::vector<std::string>{"picture.png"}) << finished;
    EXPECT_EQ(ReadWholeFile(folder_ / "picture.png"), "older") << finished;
  }
}

// The second rename fails after every check passed (its temporary is gone):
// the first name gets its older file back, or none.
TEST_F(OutputFileTest, APairThatCannotBothBeCommittedLeavesTheFolderAsItWas) {
  for (const bool older : {true, false}) {
    ScratchFolder folder;
    ASSERT_TRUE(folder.Made());
    if (older) WriteText(folder / "picture.png", "older");
    const std::vector<std::string> before = Entries(folder.Path());
    OutputFile picture(folder.Path(), "picture.png");
    OutputFile animation(folder.Path(), "animation.gif");
    std::fputs("newer", picture.Stream());
    animation.Finish();
    // Finish has already succeeded, so what fails is the rename, which no longer finds its source.
    ASSERT_EQ(unlink(animation.TemporaryPath().c_str()), 0);
    EXPECT_THROW(CommitTogether(picture, animation), SnapshotError);
    // Both OutputFile objects still exist here, so CommitTogether itself must have undone the
    // first rename and removed the temporaries, not their destructors.
    EXPECT_EQ(Entries(folder.Path()), before) << older;
    if (older) {
      EXPECT_EQ(ReadWholeFile(folder / "picture.png"), "older");
    }
  }
}

TEST_F(OutputFileTest, APairIsCommittedTogether) {
  WriteText(folder_ / "picture.png", "older");
  OutputFile picture(folder_.Path(), "picture.png");
  OutputFile animation(folder_.Path(), "animation.gif");
  std::fputs("newer", picture.Stream());
  std::fputs("moving", animation.Stream());
  // Neither file was finished by hand: CommitTogether has to write out the buffered text too, or
  // the reads below would come up short.
  CommitTogether(picture, animation);
  EXPECT_EQ(Entries(folder_.Path()), (std::vector<std::string>{"animation.gif", "picture.png"}));
  EXPECT_EQ(ReadWholeFile(folder_ / "picture.png"), "newer");
  EXPECT_EQ(ReadWholeFile(folder_ / "animation.gif"), "moving");
}

TEST_F(OutputFileTest, AnEndSignalRemovesTheTemporaryAndStillEndsTheProcess) {
  for (const int signalNumber : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    // The signal has to end a process, so a child takes it and the parent examines how it died.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // A fresh process, as the tool starts: no signal ignored.
      signal(signalNumber, SIG_DFL);
      try {
        OutputFile file(folder_.Path(), "picture.png");
        std::fputs("half", file.Stream());
        raise(signalNumber);
      } catch (...) {
      }
      // Reached only if the signal did not end the child. _exit leaves without running the test
      // program's exit handlers or flushing stdio buffers copied from the parent, and the parent
      // then sees a normal exit.
      _exit(3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << strsignal(signalNumber);
    // WTERMSIG has a meaning only for a process that a signal ended.
    if (WIFSIGNALED(status)) {
      EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
    // A process killed by a signal runs no destructors, so the temporary must have been removed
    // while the signal was handled.
    EXPECT_TRUE(Entries(folder_.Path()).empty()) << strsignal(signalNumber);
  }
}

TEST_F(OutputFileTest, AFolderThatTakesNoFilesIsAnError) {
  EXPECT_THROW(OutputFile(folder_ / "missing", "picture.png"), SnapshotError);
  // The missing folder must not have been created either.
  EXPECT_TRUE(Entries(folder_.Path()).empty());
}

}  // namespace
}  // namespace corvantis::snapshot_test
