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
            std::ptrdiff_t pitch);

 private:
  using PixelPair = std::array<std::uint32_t, 2>;

  void ConvertRow(const std::uint8_t* in, std::uint32_t* out) const;
  void Widen(std::uint32_t* row) const;

  PictureRect target_;
  int wholeFactor_ = 0;                      // 0 where the picture is shrunk
  std::vector<std::uint16_t> sourceColumn_;  // for each target column
  std::vector<std::uint16_t> sourceRow_;     // for each target row
  std::array<PixelPair, kAttributeCount * kAttributeCount> pairs_{};
  std::array<std::uint32_t, kScreenWidth> convertedRow_{};
};

// Remembers what was last shown so that an unchanged refresh need not be
// converted again: a palette and a pixel comparison, far cheaper than the
// conversion itself.
class ShownPicture {
 public:
  // True (and the copy updated) when `display` differs from what was last
  // recorded, or when Forget() was called since.
  bool Changed(const Display& display);
  void Forget() { known_ = false; }

 private:
  bool known_ = false;
  Palette palette_{};
  Pixels pixels_{};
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
