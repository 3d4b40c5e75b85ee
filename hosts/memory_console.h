// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <string_view>

#include "platform/console.h"

namespace corvantis {

// A console without a terminal, beside the in-memory host: it keeps what is
// written to it and counts the keys it was asked to wait for.
class MemoryConsole final : public Console {
 public:
  explicit MemoryConsole(bool interactive = false) : interactive_(interactive) {}

  void WriteLine(std::string_view line) override {
    text_.append(line);
    text_ += '\n';
  }
  void Write(std::string_view text) override { text_.append(text); }
  bool Interactive() const override { return interactive_; }
  void WaitForKey() override { ++keysAwaited_; }

  const std::string& Text() const { return text_; }
  int KeysAwaited() const { return keysAwaited_; }

 private:
  bool interactive_;
  std::string text_;
  int keysAwaited_ = 0;
};

}  // namespace corvantis
