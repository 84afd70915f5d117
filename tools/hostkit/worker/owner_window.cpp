#include "tools/hostkit/worker/owner_window.h"

#include <cstdint>
#include <utility>

#include "tools/hostkit/worker/window_procedure.h"

namespace hostkit {
namespace {

constexpr const char* OwnerClass = "PlughostHostWindow";
constexpr const char* OwnerTitle = "Remote Wonder host stand-in";

// Null until the window is first made, and null again after it is dropped or a call destroyed it.
HWND owner = nullptr;

BOOL CALLBACK CountChild(HWND /*child*/, LPARAM count) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): our own counter, passed as an LPARAM.
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

BOOL CALLBACK CountProperty(HWND /*window*/, LPSTR /*name*/, HANDLE /*data*/, ULONG_PTR count) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): our own counter, passed as an LPARAM.
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

}  // namespace

HWND OwnerWindow() {
  // A handle the plug-in destroyed fails IsWindow, so a new window is made instead of a stale one
  // being returned.
  if (owner != nullptr && IsWindow(owner)) return owner;
  static const ATOM registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = OwnerClass;
    return RegisterClassA(&windowClass);
  }();
  (void)registered;
  // Not shown: no window closer of plughost's takes it for one the plug-in opened.
  owner = CreateWindowExA(0, OwnerClass, OwnerTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  return owner;
}

void PrepareCallingThread() {
  static bool prepared = false;
  // exchange returns the old flag, so only the first caller goes on.
  if (std::exchange(prepared, true)) return;
  DestroyWindow(CreateWindowExA(0, "STATIC", "", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr));
}

void DropOwnerWindow() {
  if (owner == nullptr) return;
  if (IsWindow(owner)) {
    SetDefaultProcedure(owner);
    DestroyWindow(owner);
  }
  owner = nullptr;
}

HWND OwnerWindowMade() {
  return owner;
}

OwnerState ReadOwner(HWND window) {
  OwnerState state;
  state.exists = window != nullptr && IsWindow(window);
  if (!state.exists) return state;
  state.enabled = IsWindowEnabled(window) != 0;
  state.procedure = GetWindowLongA(window, GWL_WNDPROC);
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  state.title = title;
  EnumChildWindows(window, &CountChild, reinterpret_cast<LPARAM>(&state.children));
  EnumPropsExA(window, &CountProperty, reinterpret_cast<LPARAM>(&state.properties));
  return state;
}

void CompareOwner(HWND window, const OwnerState& before, const ModuleRange& range,
                  const worker::Call& cause, LeftoverReport& report) {
  if (!before.exists) return;
  const LeftoverRecorder recorder{range, 0, report};
  const OwnerState after = ReadOwner(window);
  if (!after.exists) {
    recorder.Add(LeftoverKind::OwnerDestroyed, nullptr, cause);
    // The destroyed handle is forgotten so that OwnerWindow makes a fresh one.
    owner = nullptr;
    return;
  }
  if (!after.enabled) {
    recorder.Add(LeftoverKind::OwnerDisabled, nullptr, cause);
    EnableWindow(window, TRUE);
  }
  // Only a new procedure that lies inside the plug-in's image is reported; a change to other code
  // is not.
  if (after.procedure != before.procedure && range.Contains(ProcedureAddress(after.procedure))) {
    recorder.Add(LeftoverKind::OwnerSubclassedByCall, ProcedureAddress(after.procedure), cause);
  }
  // Only growth is reported: 2 children before and 5 after gives "3 child windows", while a call
  // that removed children reports nothing.
  if (after.children > before.children) {
    const std::size_t left = after.children - before.children;
    recorder.Add(LeftoverKind::OwnerChildren, nullptr, cause,
                 std::to_string(left) + (left == 1 ? " child window" : " child windows"));
  }
  if (after.properties > before.properties) {
    const std::size_t left = after.properties - before.properties;
    recorder.Add(LeftoverKind::OwnerProperties, nullptr, cause,
                 std::to_string(left) + (left == 1 ? " window property" : " window properties"));
  }
  if (after.title != before.title) {
    recorder.Add(LeftoverKind::OwnerTitle, nullptr, cause, "\"" + after.title + "\"");
    // The title is put back, but added children and properties are only reported, not removed.
    SetWindowTextA(window, before.title.c_str());
  }
}

}  // namespace hostkit
