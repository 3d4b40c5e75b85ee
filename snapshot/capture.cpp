// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#include "snapshot/capture.h"

#include <string>
#include <string_view>

#include "hosts/memory_console.h"
#include "hosts/memory_host.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "show/driver.h"
#include "show/palette_table.h"
#include "snapshot/error.h"

namespace corvantis {

namespace {

// Palette writes before the loop begins: the table alone. Each pass of the
// loop writes two entries, one black and one white.
constexpr long kTablePaletteWrites = static_cast<long>(kPaletteTable.size());
constexpr long kPaletteWritesPerPass = 2;

// Far more refreshes than drawing the picture a work unit at a time takes
// (about 145 thousand), so that a run that never reaches the loop still ends.
constexpr long kMaxRefreshes = 1'000'000;
constexpr int kCapturedStatus = 0;
constexpr int kGaveUpStatus = 1;

// Follows the refreshes of one run. With one refresh per unit of drawing
// work the last drawing operation is followed by a refresh of its own, so
// the last refresh with only the table loaded holds the loop-start palette;
// at full speed every pass is one refresh, shown after its two writes.
class Recorder {
 public:
  Recorder(MemoryHost& host, ShowCapture& capture) : host_(host), capture_(capture) {}

  void OnRefresh(const Display& display, long refresh) {
    const long writes = display.PaletteWrites();
    if (writes == kTablePaletteWrites) {
      capture_.loopStart = display.CurrentPalette();
      sawTable_ = true;
      return;
    }
    if (!sawTable_ || writes < kTablePaletteWrites) return;
    const long pass = PassOf(writes);
    if (!havePicture_) {
      // The loop never draws, so its first pass shows the finished picture.
      if (pass != 1) Fail("the first refresh of the palette loop was not its first pass");
      capture_.picture = display.PixelBuffer();
      havePicture_ = true;
    }
    const long wanted = kFirstRingPass + static_cast<long>(capture_.ring.size());
    if (pass == wanted) capture_.ring.push_back(display.CurrentPalette());
    if (capture_.ring.size() == kRingLength) host_.EndAt(refresh, kCapturedStatus);
  }

  bool Complete() const { return havePicture_ && capture_.ring.size() == kRingLength; }

 private:
  static long PassOf(long writes) {
    const long loopWrites = writes - kTablePaletteWrites;
    if (loopWrites % kPaletteWritesPerPass != 0) {
      Fail("a refresh came between the two palette writes of a pass");
    }
    return loopWrites / kPaletteWritesPerPass;
  }

  [[noreturn]] static void Fail(const std::string& why) {
    throw SnapshotError("the show did not run as expected: " + why);
  }

  MemoryHost& host_;
  ShowCapture& capture_;
  bool sawTable_ = false;
  bool havePicture_ = false;
};

}  // namespace

std::unique_ptr<ShowCapture> CaptureShow() {
  auto capture = std::make_unique<ShowCapture>();
  capture->ring.reserve(kRingLength);
  MemoryHost host;
  host.drawingWorkPerRefresh = 1;
  host.EndAt(kMaxRefreshes, kGaveUpStatus);
  Recorder recorder(host, *capture);
  host.onRefresh = [&recorder](const Display& display, long refresh) {
    recorder.OnRefresh(display, refresh);
  };

  Machine machine(host);
  // Keeps whatever the program would print; it only prints after a fault
  // before the picture is begun.
  MemoryConsole console;
  int status = 0;
  bool endedByHost = false;
  try {
    status = RunShow(machine, console);
  } catch (const ShowEnded& ended) {
    status = ended.status;
    endedByHost = true;
  }
  if (endedByHost && status == kCapturedStatus && recorder.Complete()) return capture;

  std::string why = endedByHost ? "it never reached a full turn of its palette loop"
                                : "it ended by itself with status " + std::to_string(status);
  if (!console.Text().empty()) why += ": " + console.Text();
  while (!why.empty() && why.back() == '\n') why.pop_back();
  throw SnapshotError("the show did not run as expected: " + why);
}

}  // namespace corvantis
