// SPDX-FileCopyrightText: 2026 The Corvantis developers
// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

namespace corvantis {

class Display;
class Keyboard;

// A host puts the display on a real screen and feeds the keyboard. It owns
// all waiting and presenting: the program never sleeps or draws to a screen
// itself.
class Host {
 public:
  virtual ~Host() = default;

  // Takes the screen for the graphics mode; false when this host cannot show
  // 640x480 in 16 colours.
  virtual bool OpenGraphics() = 0;
  // Shows the display's pixels through its current palette for one refresh
  // of the screen and returns when the next refresh is due. Keys typed in the
  // meantime go into `keyboard`.
  virtual void Refresh(const Display& display, Keyboard& keyboard) = 0;
  // How much drawing work one refresh shows while the picture builds up;
  // 0 draws at full speed, with no refreshes.
  virtual int DrawingWorkPerRefresh() const = 0;
  // Gives the screen back to the text display it was taken from.
  virtual void CloseGraphics() = 0;
};

// Thrown by a host when the user or the system ends the show from outside
// the program (a closed window, a signal), carrying the exit status. The
// host has given the screen back by the time it reaches main.
struct ShowEnded {
  int status;
};

// The pace at which the picture builds up on a real screen. A drawing
// operation costs a fixed amount of work plus one unit per pixel it writes,
// and one refresh shows this much work: the whole picture takes about four
// seconds at 60 refreshes a second, the dots a few refreshes, the streaks
// about three seconds, each banner letter several refreshes.
inline constexpr int kDrawingWorkPerOperation = 16;
inline constexpr int kDrawingWorkPerRefresh = 600;

// How many busy-wait iterations of the cycling loop last one refresh.
inline constexpr int kBusyWaitIterationsPerRefresh = 10;

}  // namespace corvantis
