#pragma once

namespace corvantis {

class Console;
class Machine;

// Runs the whole show on `machine` and returns the program's exit status:
// 0 after Q, 255 after a fault before the picture was begun.
int RunShow(Machine& machine, Console& console);

}  // namespace corvantis
