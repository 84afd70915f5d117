/*
 * Describes a code address for crash text without allocating: a loaded module's name and offset,
 * else a recorded unloaded module's, else the raw address.
 */
#include "tools/hostkit/worker/code_location.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "tools/hostkit/words/module_place.h"

namespace hostkit {

void DescribeCodeAddress(const void* address, char* text, std::size_t size,
                         const ModuleRange* unloaded) {
  HMODULE module = nullptr;
  char path[MAX_PATH];
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  // UNCHANGED_REFCOUNT finds the module without pinning it, so nothing has to be released
  // afterwards.
  if (GetModuleHandleExA(
          GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
          static_cast<LPCSTR>(address), &module) &&
      GetModuleFileNameA(module, path, MAX_PATH) > 0) {
    WriteModulePlace(text, size, FileNameOf(path),
                     static_cast<std::uint32_t>(value - reinterpret_cast<std::uintptr_t>(module)));
  } else if (unloaded != nullptr && unloaded->Contains(address)) {
    // Room for the stored name plus "+0x", eight hex digits and the terminator.
    char place[LeftoverModuleSize + 16];
    WriteModulePlace(place, sizeof place, unloaded->name,
                     static_cast<std::uint32_t>(value - unloaded->base));
    std::snprintf(text, size, "%s (unloaded)", place);
  } else {
    std::snprintf(text, size, "0x%08lX", static_cast<unsigned long>(value));
  }
}

}  // namespace hostkit
