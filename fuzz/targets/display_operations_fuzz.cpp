// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
// The display's operations with wild arguments: NaN, infinities, huge and
// tiny values, out-of-range attributes and positions, any text.
//
// The input is read as a run of operations: a byte chooses the operation,
// then each argument is taken from a table of edge values or from raw bits.
// Checked:
// - an operation either works or throws a numbered fault, nothing else;
// - a refused operation changes nothing: pixels, palette, mode and palette
//   writes are as before;
// - ReadPixel gives an attribute or -1 (off the screen).

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/targets/fuzz_support.h"
#include "platform/display.h"
#include "platform/fault.h"

namespace corvantis::fuzz {
namespace {

constexpr int kMostOperations = 48;
// A fill of the whole screen costs as much as thousands of other operations;
// more than one per input only slows the search down.
constexpr int kMostFills = 1;

float SomeFloat(Input& input) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  static constexpr std::array<float, 26> kEdges = {
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      kInf,
      -kInf,
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::denorm_min(),
      -0.0F,
      0.0F,
      0.5F,
      1.5F,
      2.5F,
      -0.5F,
      1e10F,
      -1e10F,
      32767.0F,
      32767.5F,
      32768.0F,
      -32768.0F,
      -32768.5F,
      -32769.0F,
      639.0F,
      639.5F,
      640.0F,
      479.5F,
      480.0F,
  };
  const std::uint8_t how = input.Byte();
  if (how < 96) return kEdges[how % kEdges.size()];
  if (how < 192) return static_cast<float>(static_cast<int>(input.Bits32() % 1400) - 380) / 2.0F;
  const std::uint32_t bits = input.Bits32();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

int SomeInt(Input& input) {
  static constexpr std::array<int, 12> kEdges = {
      std::numeric_limits<int>::min(),
      std::numeric_limits<int>::max(),
      -1,
      0,
      15,
      16,
      30,
      31,
      80,
      81,
      256,
      1 << 20,
  };
  const std::uint8_t how = input.Byte();
  if (how < 64) return kEdges[how % kEdges.size()];
  if (how < 224) return static_cast<int>(input.Byte() % 20);
  return static_cast<int>(input.Bits32());
}

std::int64_t SomePaletteValue(Input& input) {
  static constexpr std::array<std::int64_t, 10> kEdges = {
      std::numeric_limits<std::int64_t>::min(),
      std::numeric_limits<std::int64_t>::max(),
      -1,
      0,
      MakePaletteValue(63, 63, 63),
      MakePaletteValue(64, 0, 0),
      MakePaletteValue(0, 64, 0),
      MakePaletteValue(0, 0, 64),
      1LL << 24,
      1LL << 32,
  };
  const std::uint8_t how = input.Byte();
  if (how < 64) return kEdges[how % kEdges.size()];
  if (how < 192) {
    return MakePaletteValue(input.Byte() % 64, input.Byte() % 64, input.Byte() % 64);
  }
  return static_cast<std::int64_t>(input.Bits64());
}

struct State {
  Pixels pixels;
  Palette palette;
  bool graphics;
  long paletteWrites;

  explicit State(const Display& display) { Take(display); }
  void Take(const Display& display) {
    pixels = display.PixelBuffer();
    palette = display.CurrentPalette();
    graphics = display.InGraphicsMode();
    paletteWrites = display.PaletteWrites();
  }
  bool Same(const Display& display) const {
    return graphics == display.InGraphicsMode() && paletteWrites == display.PaletteWrites() &&
           palette == display.CurrentPalette() && pixels == display.PixelBuffer();
  }
};

bool Numbered(const Fault& fault) {
  switch (fault.Code()) {
    case FaultCode::kIllegalFunctionCall:
    case FaultCode::kOverflow:
    case FaultCode::kOutOfMemory:
    case FaultCode::kDivisionByZero:
      return !fault.Text().empty();
  }
  return false;
}

// One operation; its name for a report.
const char* Operate(Display& display, Input& input, int& fills) {
  switch (input.Below(13)) {
    case 0:
      display.SetGraphicsMode();
      return "SetGraphicsMode";
    case 1:
      display.ClearScreen();
      return "ClearScreen";
    case 2:
      display.RestoreTextMode();
      return "RestoreTextMode";
    case 3: {
      const int attribute = SomeInt(input);
      display.SetPaletteEntry(attribute, SomePaletteValue(input));
      return "SetPaletteEntry";
    }
    case 4: {
      const float x = SomeFloat(input);
      const float y = SomeFloat(input);
      display.PlotPixel(x, y, SomeInt(input));
      return "PlotPixel";
    }
    case 5:
    case 6: {
      const bool box = input.Byte() % 2 == 0;
      const float x1 = SomeFloat(input);
      const float y1 = SomeFloat(input);
      const float x2 = SomeFloat(input);
      const float y2 = SomeFloat(input);
      const int attribute = SomeInt(input);
      if (box) {
        display.DrawBox(x1, y1, x2, y2, attribute);
        return "DrawBox";
      }
      display.DrawLine(x1, y1, x2, y2, attribute);
      return "DrawLine";
    }
    case 7: {
      const float x = SomeFloat(input);
      const float y = SomeFloat(input);
      const float radius = SomeFloat(input);
      display.DrawCircle(x, y, radius, SomeInt(input));
      return "DrawCircle";
    }
    case 8: {
      const float x = SomeFloat(input);
      const float y = SomeFloat(input);
      const int fill = SomeInt(input);
      const int border = SomeInt(input);
      if (++fills <= kMostFills) display.FloodFill(x, y, fill, border);
      return "FloodFill";
    }
    case 9: {
      const float x = SomeFloat(input);
      const int value = display.ReadPixel(x, SomeFloat(input));
      Require(value >= -1 && value < kAttributeCount, "ReadPixel gave no attribute");
      return "ReadPixel";
    }
    case 10:
      display.SetTextColor(SomeInt(input));
      return "SetTextColor";
    case 11: {
      const int row = SomeInt(input);
      display.SetTextCursor(row, SomeInt(input));
      return "SetTextCursor";
    }
    default:
      display.PrintText(input.Bytes(input.Below(120)));
      return "PrintText";
  }
}

}  // namespace
}  // namespace corvantis::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvantis;
  using namespace corvantis::fuzz;
  Input input(data, size);
  const auto display = std::make_unique<Display>();
  // Most runs start in the graphics mode, where every operation may work.
  if (input.Byte() % 8 != 0) display->SetGraphicsMode();
  // The display as the last operation left it, to compare with after a
  // refused one.
  const auto last = std::make_unique<State>(*display);
  int fills = 0;
  for (int n = 0; n < kMostOperations && !input.Empty(); ++n) {
    try {
      Operate(*display, input, fills);
      last->Take(*display);
    } catch (const Fault& fault) {
      if (!Numbered(fault)) Fail("a fault without a number from " + fault.Operation());
      // Running out of memory halfway through a fill keeps what was filled.
      if (fault.Code() == FaultCode::kOutOfMemory) {
        last->Take(*display);
      } else if (!last->Same(*display)) {
        Fail(fault.Operation() + " was refused (" + std::to_string(fault.Number()) +
             ") but changed the display");
      }
    } catch (const std::exception& error) {
      Fail(std::string("an exception that is no fault: ") + error.what());
    } catch (...) {
      Fail("something thrown that is no fault");
    }
  }
  return 0;
}
