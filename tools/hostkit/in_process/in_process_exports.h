#pragma once

// A plug-in loaded in this very process, its exports called through a call guard.

#include "tools/hostkit/in_process/call_guard.h"
#include "tools/hostkit/supervisor/guarded_exports.h"
#include "tools/hostkit/worker/plugin_library.h"

namespace hostkit {

// `exports`, each call made through `guard`; both must outlive the result.
GuardedExports InProcessExports(CallGuard& guard, const PluginExports& exports);

}  // namespace hostkit
