#include "tools/hostkit/worker/leftover_scan.h"

#include <windows.h>

#include "tools/hostkit/worker/leftover_recorder.h"
#include "tools/hostkit/worker/leftover_registrations.h"
#include "tools/hostkit/worker/leftover_threads.h"
#include "tools/hostkit/worker/leftover_windows.h"
#include "tools/hostkit/worker/owner_window.h"
#include "tools/hostkit/worker/registration_log.h"

namespace hostkit {
namespace {

LeftoverKind ReportedAs(Registration kind) {
  switch (kind) {
    case Registration::Thread:
      return LeftoverKind::Thread;
    case Registration::WindowsHook:
      return LeftoverKind::WindowsHook;
    case Registration::WinEventHook:
      return LeftoverKind::WinEventHook;
    case Registration::Timer:
      return LeftoverKind::Timer;
    case Registration::WindowClass:
      return LeftoverKind::WindowClass;
    case Registration::Window:
    case Registration::Subclass:
      return LeftoverKind::Window;
    case Registration::VectoredHandler:
    case Registration::VectoredContinueHandler:
      return LeftoverKind::VectoredHandler;
    case Registration::TimerQueueTimer:
      return LeftoverKind::TimerQueueTimer;
    case Registration::Wait:
      return LeftoverKind::WaitCallback;
    case Registration::FlsSlot:
      return LeftoverKind::FlsCallback;
    case Registration::ConsoleHandler:
      return LeftoverKind::ConsoleHandler;
  }
  return LeftoverKind::None;
}

// What the record of registrations could not keep since the last look: unseen, so not known gone.
void NoteUnseen(LeftoverReport& report) {
  const Unseen unseen = TakeUnseen();
  report.unseen += unseen.count;
  for (std::uint32_t kind = 0; kind < 32; ++kind) {
    if ((unseen.kinds & (1u << kind)) == 0) continue;
    report.unseenKinds |=
        1u << static_cast<std::uint32_t>(ReportedAs(static_cast<Registration>(kind)));
  }
}

}  // namespace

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
  NoteUnseen(report);
  CompareProcessState(baseline, depth, recorder);
}

void ListKeyboardHooks(const ModuleRange& range, LeftoverReport& report) {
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
