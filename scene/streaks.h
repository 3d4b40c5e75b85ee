#pragma once

namespace corvantis {

class Display;
class Generator;

// Draws the 140 hyperspace streaks that fly out of the screen centre, each a
// chain of segments in consecutive cycled attributes.
void DrawStreaks(Display& display, Generator& numbers);

}  // namespace corvantis
