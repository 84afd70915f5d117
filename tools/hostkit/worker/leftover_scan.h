#pragma once

// What a plug-in leaves in its worker after it is unloaded: anything that can still run its code
// (threads, hooks, timers, windows and classes, handlers, callbacks) and process-wide state it
// changed (the current directory, the environment, the error mode, ...). Found from the system's
// state where that is reliable, and from the hooks' records of its calls (registration_log.h)
// where only they know; each put back where it can be, so that the worker goes on as it was and
// nothing is reported twice.

#include <cstdint>

#include "tools/hostkit/channel/leftover_report.h"
#include "tools/hostkit/worker/module_range.h"
#include "tools/hostkit/worker/process_state.h"
#include "tools/hostkit/worker/scan_depth.h"

namespace hostkit {

// After the plug-in at `range` was unloaded, on the calling thread: appends what it left to
// `report`. `unloadSerial`: the reload call that unloaded it, or 0.
void ScanLeftovers(const ModuleRange& range, const ProcessBaseline& baseline, ScanDepth depth,
                   std::int32_t unloadSerial, LeftoverReport& report);

// The keyboard hooks of the plug-in at `range` installed now, into `report`.
void ListKeyboardHooks(const ModuleRange& range, LeftoverReport& report);

}  // namespace hostkit
