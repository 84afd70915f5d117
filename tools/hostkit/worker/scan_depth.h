#pragma once

// How closely the worker looks for what an unloaded plug-in left.

namespace hostkit {

enum class ScanDepth {
  Quick,  // at a reload inside a run of calls: what the hooks saw, and the process's settings
  Full,   // at an unload plughost asked for: the threads and windows of the process too, with a
          // moment for a thread that is ending
};

}  // namespace hostkit
