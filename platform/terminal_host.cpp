/*
 * Defines a MakeTerminalHost that creates no host and returns null.
 */
#include "platform/hosts.h"

namespace corvantis {

std::unique_ptr<Host> MakeTerminalHost() { return nullptr; }

}  // namespace corvantis
