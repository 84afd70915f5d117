#pragma once

// The process-wide state a plug-in can change and the host's process relies on (the current
// directory, the environment, the error mode, the unhandled-exception filter, priorities, the
// DLL directory, the thread's locale): taken before a load, and after an unload compared with
// what it is then, each change reported and put back.

#include <windows.h>

#include <string>
#include <vector>

#include "tools/hostkit/worker/leftover_recorder.h"
#include "tools/hostkit/worker/scan_depth.h"

namespace hostkit {

// What the host's process relies on, as it was before a load.
struct ProcessBaseline {
  std::wstring directory;
  std::vector<std::wstring> environment;
  UINT errorMode = 0;
  LPTOP_LEVEL_EXCEPTION_FILTER filter = nullptr;
  DWORD priorityClass = 0;
  std::wstring dllDirectory;
  int threadPriority = 0;
  LCID threadLocale = 0;
};

// On the calling thread. `filter` is the worker's own unhandled-exception filter.
ProcessBaseline TakeBaseline(LPTOP_LEVEL_EXCEPTION_FILTER filter);

// On the calling thread, which took `baseline`.
void CompareProcessState(const ProcessBaseline& baseline, ScanDepth depth,
                         const LeftoverRecorder& recorder);

}  // namespace hostkit
