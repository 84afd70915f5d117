// Programs a plug-in starts: recorded with their command line; while held back, not started, and
// the plug-in told so as Windows tells a start refused (access denied).

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include "tools/hostkit/worker/effect_hooks.h"
#include "tools/hostkit/worker/effect_recorder.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/safe_text.h"

namespace hostkit {
namespace {

// ShellExecute's own code for a start refused.
constexpr INT_PTR RefusedShellStart = SE_ERR_ACCESSDENIED;

template <ProgramStarter Starter>
void* original = nullptr;

template <ProgramStarter Starter, typename Function>
Function Original() {
  return reinterpret_cast<Function>(original<Starter>);
}

// Whether the start is held back, recorded with its text.
template <typename Char>
bool RecordStart(ProgramStarter starter, const Char* first, const Char* second) {
  const bool held = HoldingBack();
  if (RecordingEffects()) {
    Effect effect = NewEffect(EffectKind::ProgramStart, static_cast<std::uint32_t>(starter));
    AddText(effect, first);
    AddText(effect, second, ' ');
    Record(effect, held, !held);
  }
  return held;
}

template <ProgramStarter Starter, typename Char, typename StartupInfo>
BOOL WINAPI CreateProcessHook(const Char* application, Char* commandLine,
                              LPSECURITY_ATTRIBUTES processAttributes,
                              LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags,
                              LPVOID environment, const Char* folder, StartupInfo* startup,
                              LPPROCESS_INFORMATION information) {
  // The command line names the program and its arguments; the application alone where there is
  // none.
  if (RecordStart(Starter, commandLine != nullptr ? commandLine : application,
                  static_cast<const Char*>(nullptr))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  using Function =
      BOOL(WINAPI*)(const Char*, Char*, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES, BOOL, DWORD,
                    LPVOID, const Char*, StartupInfo*, LPPROCESS_INFORMATION);
  return Original<Starter, Function>()(application, commandLine, processAttributes,
                                       threadAttributes, inherit, flags, environment, folder,
                                       startup, information);
}

template <ProgramStarter Starter, typename Char>
HINSTANCE WINAPI ShellExecuteHook(HWND window, const Char* verb, const Char* file,
                                  const Char* parameters, const Char* folder, INT show) {
  if (RecordStart(Starter, file, parameters)) {
    SetLastError(ERROR_ACCESS_DENIED);
    // NOLINTNEXTLINE(performance-no-int-to-ptr): ShellExecute gives its codes so.
    return reinterpret_cast<HINSTANCE>(RefusedShellStart);
  }
  using Function =
      HINSTANCE(WINAPI*)(HWND, const Char*, const Char*, const Char*, const Char*, INT);
  return Original<Starter, Function>()(window, verb, file, parameters, folder, show);
}

template <ProgramStarter Starter, typename Info>
BOOL WINAPI ShellExecuteExHook(Info* info) {
  Info copy{};
  const bool readable = info != nullptr && ReadableBytes(info, sizeof copy) == sizeof copy;
  if (readable) copy = *info;
  if (RecordStart(Starter, readable ? copy.lpFile : nullptr,
                  readable ? copy.lpParameters : nullptr)) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): ShellExecuteEx gives its codes so.
    if (readable) info->hInstApp = reinterpret_cast<HINSTANCE>(RefusedShellStart);
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  return Original<Starter, BOOL(WINAPI*)(Info*)>()(info);
}

// WinExec tells a refusal only as its want of resources: 0.
UINT WINAPI WinExecHook(LPCSTR commandLine, UINT show) {
  if (RecordStart(ProgramStarter::WinExec, commandLine, static_cast<const char*>(nullptr))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return 0;
  }
  return Original<ProgramStarter::WinExec, decltype(&WinExec)>()(commandLine, show);
}

template <ProgramStarter Starter, typename Hook>
ImportPatch Row(const char* dll, const char* function, Hook hook) {
  return {dll, function, reinterpret_cast<void*>(hook), &original<Starter>};
}

}  // namespace

void AddProgramPatches(std::vector<ImportPatch>& patches) {
  using enum ProgramStarter;
  const ImportPatch added[] = {
      Row<CreateProcessA>("kernel32.dll", "CreateProcessA",
                          &CreateProcessHook<CreateProcessA, char, STARTUPINFOA>),
      Row<CreateProcessW>("kernel32.dll", "CreateProcessW",
                          &CreateProcessHook<CreateProcessW, wchar_t, STARTUPINFOW>),
      Row<ShellExecuteA>("shell32.dll", "ShellExecuteA", &ShellExecuteHook<ShellExecuteA, char>),
      Row<ShellExecuteW>("shell32.dll", "ShellExecuteW", &ShellExecuteHook<ShellExecuteW, wchar_t>),
      Row<ShellExecuteExA>("shell32.dll", "ShellExecuteExA",
                           &ShellExecuteExHook<ShellExecuteExA, SHELLEXECUTEINFOA>),
      Row<ShellExecuteExW>("shell32.dll", "ShellExecuteExW",
                           &ShellExecuteExHook<ShellExecuteExW, SHELLEXECUTEINFOW>),
      Row<WinExec>("kernel32.dll", "WinExec", &WinExecHook),
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
}

}  // namespace hostkit
