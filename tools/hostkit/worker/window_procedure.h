#pragma once

// A window's procedure as GetWindowLong and SetWindowLong give and take it (a LONG: the worker
// is 32-bit), and as the address it is.

#include <windows.h>

#include <cstdint>

namespace hostkit {

inline const void* ProcedureAddress(LONG value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window procedure, as GetWindowLong gives it.
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(static_cast<ULONG>(value)));
}

// Nothing of the plug-in's runs for `window` from now on.
inline void SetDefaultProcedure(HWND window) {
  SetWindowLongA(window, GWL_WNDPROC,
                 static_cast<LONG>(reinterpret_cast<std::uintptr_t>(&DefWindowProcA)));
}

}  // namespace hostkit
