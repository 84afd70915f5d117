#pragma once

// The plug-in's calls that register something with the system or the process that can call it
// back (hooks, timers, window classes and windows, exception handlers, thread-pool callbacks,
// fiber-local slots, console handlers) and those that undo them, seen through its import table
// as the other hooks are, and noted in the registration log (registration_log.h).

#include <vector>

#include "tools/hostkit/worker/iat_patch.h"

namespace hostkit {

// The patches of these hooks, added to the others.
void AddLeftoverPatches(std::vector<ImportPatch>& patches);

}  // namespace hostkit
