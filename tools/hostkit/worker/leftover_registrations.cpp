#include "tools/hostkit/worker/leftover_registrations.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "tools/hostkit/worker/leftover_windows.h"
#include "tools/hostkit/worker/registration_log.h"

namespace hostkit {
namespace {

// A handle the system gave, as the hooks keyed it.
template <typename Handle>
Handle As(std::uintptr_t value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle or routine as the system gave it.
  return reinterpret_cast<Handle>(value);
}

std::string HookTypeName(int type) {
  static constexpr const char* Types[] = {"WH_MSGFILTER",
                                          "WH_JOURNALRECORD",
                                          "WH_JOURNALPLAYBACK",
                                          "WH_KEYBOARD",
                                          "WH_GETMESSAGE",
                                          "WH_CALLWNDPROC",
                                          "WH_CBT",
                                          "WH_SYSMSGFILTER",
                                          "WH_MOUSE",
                                          "WH_HARDWARE",
                                          "WH_DEBUG",
                                          "WH_SHELL",
                                          "WH_FOREGROUNDIDLE",
                                          "WH_CALLWNDPROCRET",
                                          "WH_KEYBOARD_LL",
                                          "WH_MOUSE_LL"};
  return type >= WH_MSGFILTER && type <= WH_MOUSE_LL ? Types[type + 1] : std::to_string(type);
}

// How a registration of a kind that calls back a procedure is undone: `undo` takes it back and
// says whether it was still there to call the procedure again, which is then reported as
// `reported` where the procedure is in the plug-in.
struct Undoing {
  Registration kind;
  LeftoverKind reported;
  bool (*undo)(const Registered& entry);
  std::string (*detail)(const Registered& entry) = nullptr;
};

// A callback still running is no failure to undo.
bool DoneOrPending(BOOL done) {
  return done || GetLastError() == ERROR_IO_PENDING;
}

constexpr Undoing Undoings[] = {
    {Registration::WindowsHook, LeftoverKind::WindowsHook,
     [](const Registered& entry) { return UnhookWindowsHookEx(As<HHOOK>(entry.handle)) != 0; },
     [](const Registered& entry) { return HookTypeName(static_cast<int>(entry.extra)); }},
    {Registration::WinEventHook, LeftoverKind::WinEventHook,
     [](const Registered& entry) { return UnhookWinEvent(As<HWINEVENTHOOK>(entry.handle)) != 0; }},
    {Registration::Timer, LeftoverKind::Timer,
     [](const Registered& entry) { return KillTimer(As<HWND>(entry.extra), entry.period) != 0; }},
    {Registration::VectoredHandler, LeftoverKind::VectoredHandler,
     [](const Registered& entry) {
       return RemoveVectoredExceptionHandler(As<PVOID>(entry.handle)) != 0;
     }},
    {Registration::VectoredContinueHandler, LeftoverKind::VectoredHandler,
     [](const Registered& entry) {
       return RemoveVectoredContinueHandler(As<PVOID>(entry.handle)) != 0;
     }},
    // One that fires once, or runs once, has done so or is harmless.
    {Registration::TimerQueueTimer, LeftoverKind::TimerQueueTimer,
     [](const Registered& entry) {
       return DoneOrPending(DeleteTimerQueueTimer(As<HANDLE>(entry.extra), As<HANDLE>(entry.handle),
                                                  nullptr)) &&
              entry.period != 0;
     }},
    {Registration::Wait, LeftoverKind::WaitCallback,
     [](const Registered& entry) {
       return DoneOrPending(UnregisterWait(As<HANDLE>(entry.handle))) && entry.extra == 0;
     }},
    // Not freed: freeing it would call the callback, which is gone.
    {Registration::FlsSlot, LeftoverKind::FlsCallback,
     [](const Registered& /*entry*/) { return true; }},
    {Registration::ConsoleHandler, LeftoverKind::ConsoleHandler,
     [](const Registered& entry) {
       return SetConsoleCtrlHandler(As<PHANDLER_ROUTINE>(entry.handle), FALSE) != 0;
     }},
};

void UndoCallback(const Registered& entry, const LeftoverRecorder& recorder) {
  const auto* undoing = std::ranges::find(Undoings, entry.kind, &Undoing::kind);
  if (undoing == std::end(Undoings)) return;
  if (undoing->undo(entry) && recorder.range.Contains(entry.procedure)) {
    recorder.Add(undoing->reported, entry.procedure, CauseOf(&entry),
                 undoing->detail != nullptr ? undoing->detail(entry) : std::string());
  }
}

// How a registration of `kind` is reported when it is left.
LeftoverKind ReportedAs(Registration kind) {
  switch (kind) {
    case Registration::Thread:
      return LeftoverKind::Thread;
    case Registration::WindowClass:
      return LeftoverKind::WindowClass;
    case Registration::Window:
    case Registration::Subclass:
      return LeftoverKind::Window;
    default: {
      const auto* undoing = std::ranges::find(Undoings, kind, &Undoing::kind);
      return undoing != std::end(Undoings) ? undoing->reported : LeftoverKind::None;
    }
  }
}

// Reported where the class still has a procedure in the plug-in, and unregistered then.
void UndoClass(const Registered& entry, const LeftoverRecorder& recorder) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  auto* instance = As<HINSTANCE>(entry.extra);
  const auto* atom = MAKEINTATOM(static_cast<ATOM>(entry.handle));
  if (GetClassInfoExA(instance, atom, &windowClass) &&
      recorder.range.Contains(reinterpret_cast<const void*>(windowClass.lpfnWndProc))) {
    recorder.Add(LeftoverKind::WindowClass, entry.procedure, CauseOf(&entry), entry.name);
    UnregisterClassA(atom, instance);
  }
}

}  // namespace

void UndoRegistrations(const LeftoverRecorder& recorder, ScanDepth depth) {
  Registrations& log = RegistrationLog();
  for (std::size_t i = 0; i < log.count(); ++i) {
    Registered& entry = log.entries[i];
    if (entry.published != 1 || entry.removed != 0 || entry.moduleBase != recorder.range.base) {
      continue;
    }
    switch (entry.kind) {
      case Registration::Thread:
        continue;  // the full look's, by the threads still running
      case Registration::Window:
      case Registration::Subclass:
        // The full look has checked every window of the process already.
        if (depth == ScanDepth::Quick) CheckWindow(As<HWND>(entry.handle), recorder);
        break;
      case Registration::WindowClass:
        UndoClass(entry, recorder);
        break;
      default:
        UndoCallback(entry, recorder);
        break;
    }
    entry.removed = 1;
  }
}

void NoteUnseenRegistrations(LeftoverReport& report) {
  const Unseen unseen = TakeUnseen();
  report.unseen += unseen.count;
  for (std::uint32_t kind = 0; kind < 32; ++kind) {
    if ((unseen.kinds & (1u << kind)) == 0) continue;
    report.unseenKinds |=
        1u << static_cast<std::uint32_t>(ReportedAs(static_cast<Registration>(kind)));
  }
}

}  // namespace hostkit
