// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <string>

namespace corvantis {

// A file that appears in its folder whole or not at all. It is written
// under a hidden temporary name in the same folder and renamed into place
// by Commit; until then, any failure, an exception or an ending signal
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) removes the temporary and leaves the
// folder as it was. Errors are thrown as SnapshotError.
class OutputFile {
 public:
  OutputFile(const std::string& folder, const std::string& name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::FILE* Stream() { return file_; }
  const std::string& TemporaryPath() const { return temporaryPath_; }
  // Flushes the contents to the disk and closes the file, checking each step.
  void Finish();
  // Puts the finished file in place under its name, replacing any older one.
  void Commit();
  // Throws unless the name can take the finished file: nothing there, or a
  // file rather than a folder.
  void CheckReplaceable() const;

 private:
  friend void CommitTogether(OutputFile& first, OutputFile& second);
  void Discard();

  std::string path_;
  std::string temporaryPath_;
  std::FILE* file_ = nullptr;
  int slot_ = -1;
  bool committed_ = false;
};

// Puts both finished files in place, or neither: the names are checked first,
// and should the second rename fail anyway, the first name gets back the file
// it had (or none). Throws SnapshotError saying why.
void CommitTogether(OutputFile& first, OutputFile& second);

}  // namespace corvantis
