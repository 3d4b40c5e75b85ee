/*
 * Defines a MakeWindowHost that creates no host and returns null.
 */
#include "platform/hosts.h"

namespace corvantis {

std::unique_ptr<Host> MakeWindowHost() { return nullptr; }

}  // namespace corvantis
