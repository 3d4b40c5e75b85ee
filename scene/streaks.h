#pragma once

namespace corvantis {

class Display;
class Generator;

// The streaks carry the attributes 1..10 in turn along their length; the
// cycling loop lights them in the same ring.
inline constexpr float kCycledAttributes = 10;

// Draws the 140 hyperspace streaks that fly out of the screen centre, each a
// chain of segments in consecutive cycled attributes.
void DrawStreaks(Display& display, Generator& numbers);

}  // namespace corvantis
