/*
 * Records where a loaded module lies and what its file is called, so that addresses can be tested
 * against that span after the module is unloaded.
 */
#include "tools/hostkit/worker/module_range.h"

#include <cstdio>

#include "tools/hostkit/words/module_place.h"

namespace hostkit {

bool ModuleRange::Contains(const void* address) const {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  // A zero base contains nothing, and comparing the offset rather than base plus size cannot
  // overflow: with base 0x1000 and size 0x200, 0x11FF is inside and 0x1200 is not.
  return base != 0 && value >= base && value - base < size;
}

ModuleRange RangeOf(HMODULE module) {
  ModuleRange range;
  range.base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const char*>(module) + dos->e_lfanew);
  range.size = nt->OptionalHeader.SizeOfImage;
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  std::snprintf(range.name, sizeof range.name, "%s", FileNameOf(path));
  return range;
}

}  // namespace hostkit
