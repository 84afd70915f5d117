#pragma once

// Where a plug-in was loaded and what its file was called, kept to tell after its unload which
// addresses were its own.

#include <windows.h>

#include <cstdint>

#include "tools/hostkit/channel/leftover_report.h"

namespace hostkit {

struct ModuleRange {
  std::uintptr_t base = 0;
  std::uint32_t size = 0;
  char name[LeftoverModuleSize] = {};
  [[nodiscard]] bool Contains(const void* address) const;
};

// The loaded module's place and file name, read before it is unloaded.
ModuleRange RangeOf(HMODULE module);

}  // namespace hostkit
