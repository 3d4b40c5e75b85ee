#pragma once

namespace corvantis {

class Display;

// Puts the four-pixel dark red frame around the whole screen.
void DrawFrame(Display& display);

}  // namespace corvantis
