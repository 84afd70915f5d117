/*
 * Finds the windows of this process whose procedure, or whose class's procedure, lies in an
 * unloaded module, and takes them away from it. ProcessWindows gathers the windows, and
 * CheckWindow reports each hit under the call that made or subclassed it, resets its procedure and
 * destroys it when the calling thread owns it.
 */
#include "tools/hostkit/worker/leftover_windows.h"

#include <cstdint>
#include <string>

#include "tools/hostkit/worker/owner_window.h"
#include "tools/hostkit/worker/registration_log.h"
#include "tools/hostkit/worker/window_procedure.h"

namespace hostkit {
namespace {

LONG ProcedureOf(HWND window) {
  // The variant matching the window's character set is asked, as the other can hand back a value
  // meant only for CallWindowProc instead of the procedure.
  return IsWindowUnicode(window) ? GetWindowLongW(window, GWL_WNDPROC)
                                 : GetWindowLongA(window, GWL_WNDPROC);
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  // Enumeration covers every process on the desktop; returning TRUE keeps it going, so a foreign
  // window is skipped, not an end.
  if (process == GetCurrentProcessId()) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): our own vector, passed as an LPARAM.
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  }
  return TRUE;
}

}  // namespace

void CheckWindow(HWND window, const LeftoverRecorder& recorder) {
  // A handle from the registration log may name a window that is already gone.
  if (!IsWindow(window)) return;
  const void* procedure = ProcedureAddress(ProcedureOf(window));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a class's procedure, as GetClassLong gives it.
  const auto* classProcedure = reinterpret_cast<const void*>(
      static_cast<std::uintptr_t>(GetClassLongA(window, GCL_WNDPROC)));
  const bool own = recorder.range.Contains(procedure);
  if (!own && !recorder.range.Contains(classProcedure)) return;
  // The window's own procedure is preferred; the class's address is reported only when the
  // window's own lies outside the module.
  const void* address = own ? procedure : classProcedure;
  const auto handle = reinterpret_cast<std::uintptr_t>(window);
  const Registered* subclass = FindRegistration(Registration::Subclass, handle);
  const Registered* made = FindRegistration(Registration::Window, handle);
  HWND owner = OwnerWindowMade();
  if (window == owner) {
    recorder.Add(LeftoverKind::OwnerSubclassed, address, CauseOf(subclass));
  } else {
    // Half the detail size leaves room for the quotes put around the class name.
    char name[LeftoverDetailSize / 2] = {};
    GetClassNameA(window, name, sizeof name);
    recorder.Add(LeftoverKind::Window, address, CauseOf(made != nullptr ? made : subclass),
                 "\"" + std::string(name) + "\"");
  }
  SetDefaultProcedure(window);
  // DestroyWindow works only from the window's own thread; a window of another thread keeps its
  // reset procedure.
  if (window != owner && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(window);
  }
}

std::vector<HWND> ProcessWindows() {
  std::vector<HWND> windows;
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND message = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); message != nullptr;
       message = FindWindowExA(HWND_MESSAGE, message, nullptr, nullptr)) {
    CollectWindow(message, reinterpret_cast<LPARAM>(&windows));
  }
  // The size is taken before children are appended, so EnumChildWindows, which reaches every
  // descendant, runs on the top-level and message-only entries alone.
  const std::size_t topLevel = windows.size();
  for (std::size_t i = 0; i < topLevel; ++i) {
    EnumChildWindows(windows[i], &CollectWindow, reinterpret_cast<LPARAM>(&windows));
  }
  return windows;
}

}  // namespace hostkit
