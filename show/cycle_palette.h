#pragma once

namespace corvantis {

class Machine;

// Lights the streak attributes one after another, forever, at the speed that
// F and S set; returns after Q, with the text display back.
void CyclePalette(Machine& machine);

}  // namespace corvantis
