#pragma once

// The windows of the process an unloaded plug-in's code still runs for: their procedure, or
// their class's, is in it. Each is reported and made harmless.

#include <windows.h>

#include <vector>

#include "tools/hostkit/worker/leftover_recorder.h"

namespace hostkit {

// Reports `window` where it is one, sets its procedure to the default one, and destroys it
// where this thread may (never the owner stand-in: plughost drops that itself).
void CheckWindow(HWND window, const LeftoverRecorder& recorder);

// Every window of the process: top-level, message-only, and the children of the top-level ones.
std::vector<HWND> ProcessWindows();

}  // namespace hostkit
