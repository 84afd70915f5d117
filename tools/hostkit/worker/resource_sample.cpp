#include "tools/hostkit/worker/resource_sample.h"

#include <windows.h>

namespace hostkit {

// Handles and committed private memory of this process. Where the system does not count
// handles (Wine), the value of a new handle stands in: handles are handed out lowest free first,
// so leaked ones push it up.
void SampleResources(worker::ReplyHeader& reply) {
  DWORD handles = 0;
  const bool counted = GetProcessHandleCount(GetCurrentProcess(), &handles) && handles > 0;
  if (!counted) {
    HANDLE probe = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    handles = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(probe) / 4);
    CloseHandle(probe);
  }
  reply.handlesCounted = counted ? 1 : 0;
  reply.handles = handles;
  reply.privateBytes = 0;
  MEMORY_BASIC_INFORMATION region{};
  for (const char* address = nullptr;
       VirtualQuery(address, &region, sizeof region) == sizeof region;
       address = static_cast<const char*>(region.BaseAddress) + region.RegionSize) {
    if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) {
      reply.privateBytes += region.RegionSize;
    }
    if (region.RegionSize == 0) break;
  }
}

}  // namespace hostkit
