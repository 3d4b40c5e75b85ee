#pragma once

// The parts of the window host that work without a window: where the picture
// goes in the drawable, how it is converted and scaled, how keys are read.
// The host itself is MakeWindowHost() in hosts.h; its pace comes from the
// refresh clock all hosts share.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/display.h"

struct SDL_Keysym;

namespace corvantis {

class Keyboard;

// ---- The picture in the drawable -------------------------------------------

// A rectangle in drawable pixels.
struct PictureRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PictureRect&) const = default;
};

// Where the 640x480 picture goes in a drawable of the given size: the largest
// whole multiple that fits, centred; where not even one fits, the largest 4:3
// rectangle, centred. Empty for an empty drawable.
PictureRect FitPictureInWindow(int drawableWidth, int drawableHeight);

// The 16 colours as 32-bit pixels of the target surface.
using PixelLookup = std::array<std::uint32_t, kAttributeCount>;

// The palette as 0x00RRGGBB pixels (SDL's ARGB8888 and RGB888 alike).
PixelLookup XrgbLookup(const Palette& palette);

// Draws the picture into a rectangle of a 32-bit pixel buffer, nearest
// neighbour: each source row that shows is converted once through the lookup
// (a pair of pixels at a time), widened by the whole factor or through a
// column map computed when the rectangle is set, and rows that repeat it are
// copied.
class PictureScaler {
 public:
  void SetTarget(PictureRect rect);
  const PictureRect& Target() const { return target_; }
  // `pitch` is in pixels; `buffer` is the whole surface, the rectangle is
  // drawn at its place in it.
  void Draw(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
            std::ptrdiff_t pitch) {
    DrawRows(pixels, lookup, buffer, pitch, 0, kScreenHeight);
  }
  // Only the target rows that show source rows `first` to `end` - 1.
  void DrawRows(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                std::ptrdiff_t pitch, int first, int end);
  // Where source columns [x0, x1) and rows [y0, y1) land in the buffer;
  // empty where they do not show (a shrunk picture skips some).
  PictureRect TargetOf(int x0, int x1, int y0, int y1) const;

 private:
  using PixelPair = std::array<std::uint32_t, 2>;

  void ConvertRow(const std::uint8_t* in, std::uint32_t* out) const;
  void Widen(std::uint32_t* row) const;

  PictureRect target_;
  int wholeFactor_ = 0;                      // 0 where the picture is shrunk
  std::vector<std::uint16_t> sourceColumn_;  // for each target column
  std::vector<std::uint16_t> sourceRow_;     // for each target row
  // The first target column (row) showing each source column (row) or one
  // after it; one more entry for the end.
  std::vector<int> firstColumn_;
  std::vector<int> firstRow_;
  std::array<PixelPair, kAttributeCount * kAttributeCount> pairs_{};
  std::array<std::uint32_t, kScreenWidth> convertedRow_{};
};

// Gathers changed areas of a drawable into a modest number of rectangles, by
// tiles. An X server's cost of a rectangle is that of a few hundred pixels,
// and of each row in it, that of a hundred or so (a row of a large screen is
// a new stretch of memory), so a tile is wider than high: a thin diagonal
// costs a tile per step rather than a rectangle per pixel or its whole
// bounding box. Each tile keeps which of 16 kinds of change (the
// attributes) it holds.
class DamageTiles {
 public:
  void SetArea(PictureRect area, int tileWidth, int tileHeight);
  const PictureRect& Area() const { return area_; }
  void Clear();
  // Marks the tiles `rect` touches (clipped to the area) with `kinds`.
  void Mark(const PictureRect& rect, std::uint16_t kinds);
  // The tiles holding any of `kinds`: each row's runs of tiles side by side,
  // a run joined with the same run in the rows below; clipped to the area.
  std::vector<PictureRect> Rectangles(std::uint16_t kinds) const;

 private:
  PictureRect area_;
  int tileWidth_ = 1;
  int tileHeight_ = 1;
  int columns_ = 0;
  int rows_ = 0;
  std::vector<std::uint16_t> tiles_;
};

// Keeps a 32-bit copy of the display (the picture's rectangle in a surface,
// or a texture's pixels) up to date by converting only what changed since
// the last update, and says which rectangles of it changed. Rows the display
// stamped as changed are converted whole. Once the pixels stand still (the
// palette cycling), each attribute's pixels are known as runs, and a palette
// change rewrites only the runs of the attributes whose colour changed and
// sends only the tiles that hold them.
class PictureUpdater {
 public:
  // The picture's place; the next update converts it all.
  void SetTarget(PictureRect rect);
  void Forget() { known_ = false; }
  // Brings `buffer` (`pitch` in pixels) up to date with `display`, whose
  // colours `lookup` gives. The rectangles that changed; none when nothing
  // did.
  const std::vector<PictureRect>& Update(const Display& display, const PixelLookup& lookup,
                                         std::uint32_t* buffer, std::ptrdiff_t pitch);
  // How the last update went, for benchmarks and tests.
  enum class Kind : unsigned char { kNothing, kWhole, kRows, kAttributes };
  Kind LastKind() const { return lastKind_; }

 private:
  void LearnRuns(const Pixels& pixels);
  const std::vector<PictureRect>& TilesOf(std::uint16_t kinds);
  void UpdateWhole(const Pixels& pixels, const PixelLookup& lookup, std::uint32_t* buffer,
                   std::ptrdiff_t pitch);

  PictureScaler scaler_;
  bool known_ = false;
  Display::ChangeNumber shownChange_ = 0;
  PixelLookup shownLookup_{};
  bool runsKnown_ = false;
  // For each attribute, where its runs of pixels land.
  std::array<std::vector<PictureRect>, kAttributeCount> runs_;
  DamageTiles tiles_;
  std::vector<std::pair<std::uint16_t, std::vector<PictureRect>>> tilesOf_;
  std::vector<PictureRect> changed_;
  Kind lastKind_ = Kind::kNothing;
};

// ---- Keys --------------------------------------------------------------------

// What a key press gives by itself, before any text it also produces: `key`
// for the keyboard buffer (a control character, ExtendedKey() or BreakKey();
// empty for a press that gives nothing), `ownText`, the character the key
// types alone, lower case, and whether text other than that may take the
// key's place (Right Alt, which is AltGr on many layouts).
struct KeyPress {
  std::string key;
  std::string ownText;
  bool textMayReplace = false;
  bool operator==(const KeyPress&) const = default;
};

// The key a press gives through its keysym, or nothing where the press
// gives its character through text input alone (letters, digits, AltGr
// characters). Alt+Enter is the host's own and gives nothing.
std::optional<KeyPress> KeyForKeysym(const SDL_Keysym& keysym);

// Alt+Enter: full screen or a window.
bool TogglesFullScreen(const SDL_Keysym& keysym);

// Typed text as code page 437 keys, one per character; characters without a
// code page 437 code, control characters and broken UTF-8 give none.
std::vector<std::string> KeysForText(std::string_view utf8);

// Puts key presses and typed text into the keyboard buffer. A press that
// gives a key of its own (Alt+Q, Ctrl+C, F2) holds it back until the events
// waiting have been read, and text arriving before the next press is that
// press's own and is dropped, so that Alt+Q never types "q" as well. Only
// with Right Alt does different text (AltGr+Q typing "@") win over the key.
class KeyReader {
 public:
  void KeyDown(const SDL_Keysym& keysym, Keyboard& keyboard);
  void TextInput(std::string_view utf8, Keyboard& keyboard);
  // No event waits any more: a key held back goes into the buffer.
  void EventsRead(Keyboard& keyboard);

 private:
  void TypeHeldKey(Keyboard& keyboard);

  // The last press, when it gave a key of its own.
  std::optional<KeyPress> press_;
  std::optional<std::string> heldKey_;
};

// ---- Choosing the present path ---------------------------------------------------

// Whether an OpenGL renderer string (glGetString(GL_RENDERER)) names a
// rasterizer that runs on the CPU, such as Mesa's llvmpipe.
bool IsSoftwareRenderer(std::string_view glRenderer);

// ---- Presenting without the show ------------------------------------------------

// The two ways the host puts the picture on the screen.
enum class PresentPath {
  kSurface,   // the window's shared-memory surface, converted and scaled here
  kRenderer,  // SDL's accelerated renderer: a streaming texture and vsync
};

// A window of its own showing the display, for the benchmark and the
// picture checks: presents on request and never waits or paces.
class WindowPresenter {
 public:
  virtual ~WindowPresenter() = default;
  // Shows the display's pixels through its palette; handles the window's
  // events, which are not kept.
  virtual void Present(const Display& display) = 0;
};

// A `width` x `height` window (or full screen at the desktop's size when
// `width` is 0) presenting on `path`, or nullptr where that cannot be had.
std::unique_ptr<WindowPresenter> OpenWindowPresenter(PresentPath path, int width, int height);

}  // namespace corvantis
