#pragma once

// What a plug-in leaves in its worker after it is unloaded: anything that can still run its code
// (threads, hooks, timers, windows and classes, handlers, callbacks) and process-wide state it
// changed (the current directory, the environment, the error mode, ...). Found from the system's
// state where that is reliable, and from the hooks' records of its calls (registration_log.h)
// where only they know; each put back where it can be, so that the worker goes on as it was and
// nothing is reported twice.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/leftover_report.h"
#include "tools/hostkit/channel/worker_channel.h"

namespace hostkit {

struct ModuleRange {
  std::uintptr_t base = 0;
  std::uint32_t size = 0;
  char name[LeftoverModuleSize] = {};
  [[nodiscard]] bool Contains(const void* address) const;
};

// The loaded module's place and file name, read before it is unloaded.
ModuleRange RangeOf(HMODULE module);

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

enum class ScanDepth {
  Quick,  // at a reload inside a run of calls: what the hooks saw, and the process's settings
  Full,   // at an unload plughost asked for: the threads and windows of the process too, with a
          // moment for a thread that is ending
};

// After the plug-in at `range` was unloaded, on the calling thread: appends what it left to
// `report`. `unloadSerial`: the reload call that unloaded it, or 0.
void ScanLeftovers(const ModuleRange& range, const ProcessBaseline& baseline, ScanDepth depth,
                   std::int32_t unloadSerial, LeftoverReport& report);

// The keyboard hooks of the plug-in at `range` installed now, into `report`.
void ListKeyboardHooks(const ModuleRange& range, LeftoverReport& report);

// plughost's stand-in for the host's own window, given to the calls that ask for it: made on the
// calling thread when first asked for, dropped after each unload.
HWND OwnerWindow();
void DropOwnerWindow();

struct OwnerState {
  bool exists = false;
  bool enabled = false;
  LONG procedure = 0;
  std::string title;
  std::size_t children = 0;
  std::size_t properties = 0;
};
OwnerState ReadOwner(HWND window);
// What a call (`cause`) did to the owner between `before` and now; puts back what it can.
void CompareOwner(HWND window, const OwnerState& before, const ModuleRange& range,
                  const worker::Call& cause, LeftoverReport& report);

}  // namespace hostkit
