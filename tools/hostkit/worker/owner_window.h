#pragma once

// plughost's stand-in for the host's own window, given to the calls that ask for it (Configure's
// owner): made on the calling thread when first asked for, dropped after each unload. What a
// call does to it is compared before and after the call, reported and put back where it can be.

#include <windows.h>

#include <cstddef>
#include <string>

#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/worker/leftover_recorder.h"
#include "tools/hostkit/worker/module_range.h"

namespace hostkit {

HWND OwnerWindow();
void DropOwnerWindow();

// The host's thread has windows of its own before it calls a plug-in: the calling thread makes
// one, once, before its first call, so that no call is timed with what the system does for a
// thread's first window (under Wine, a connection to the display: tens of milliseconds).
void PrepareCallingThread();

// The stand-in made last and not dropped, without making one: null where there is none.
HWND OwnerWindowMade();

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
