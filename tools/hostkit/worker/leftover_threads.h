#pragma once

// The threads of an unloaded plug-in that still run: started at an address in it, or through
// its hooked calls. Each is reported once in the worker's life, and so is a module that stays
// loaded.

#include "tools/hostkit/worker/leftover_recorder.h"

namespace hostkit {

// Gives a thread that is ending a moment first.
void FindLeftoverThreads(const LeftoverRecorder& recorder);

}  // namespace hostkit
