#include "tools/hostkit/worker/leftover_scan.h"

#include <windows.h>

#include "tools/hostkit/worker/leftover_recorder.h"
#include "tools/hostkit/worker/leftover_registrations.h"
#include "tools/hostkit/worker/leftover_threads.h"
#include "tools/hostkit/worker/leftover_windows.h"
#include "tools/hostkit/worker/owner_window.h"
#include "tools/hostkit/worker/registration_log.h"

namespace hostkit {

void ScanLeftovers(const ModuleRange& range, const ProcessBaseline& baseline, ScanDepth depth,
                   std::int32_t unloadSerial, LeftoverReport& report) {
  const LeftoverRecorder recorder{range, unloadSerial, report};
  if (depth == ScanDepth::Full) {
    FindLeftoverThreads(recorder);
    for (HWND window : ProcessWindows()) CheckWindow(window, recorder);
  } else if (HWND owner = OwnerWindowMade(); owner != nullptr) {
    CheckWindow(owner, recorder);
  }
  UndoRegistrations(recorder, depth);
  NoteUnseenRegistrations(report);
  CompareProcessState(baseline, depth, recorder);
}

void ListKeyboardHooks(const ModuleRange& range, LeftoverReport& report) {
  // Serial 0: these hooks are listed while installed, not tied to an unload, and are not marked
  // removed, so each call lists them again.
  const LeftoverRecorder recorder{range, 0, report};
  Registrations& log = RegistrationLog();
  for (std::size_t i = 0; i < log.count(); ++i) {
    const Registered& entry = log.entries[i];
    // Only a low-level hook stands between the keys and plughost's own; a WH_KEYBOARD hook
    // sees the messages of its own threads alone.
    if (entry.published != 1 || entry.removed != 0 || entry.kind != Registration::WindowsHook ||
        entry.extra != WH_KEYBOARD_LL) {
      continue;
    }
    recorder.Add(LeftoverKind::WindowsHook, entry.procedure, CauseOf(&entry), "WH_KEYBOARD_LL");
  }
}

}  // namespace hostkit
