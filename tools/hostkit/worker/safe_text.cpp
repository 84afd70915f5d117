/*
 * Reads memory a plug-in points at without ever faulting. ReadableBytes walks the range one
 * VirtualQuery region at a time, adding each readable stretch until it reaches the limit or a
 * region it may not read. ReadAnsiText then scans only those bytes for a NUL, so its status can
 * tell a string that ended from one that ran to the limit or into unreadable memory.
 */
#include "tools/hostkit/worker/safe_text.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace hostkit {
namespace {

constexpr DWORD ReadableProtections = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY |
                                      PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE |
                                      PAGE_EXECUTE_WRITECOPY;

bool IsReadable(const MEMORY_BASIC_INFORMATION& region) {
  // A guard page raises an exception on its first touch, so it counts as unreadable even when its
  // protection allows reading.
  return region.State == MEM_COMMIT && (region.Protect & PAGE_GUARD) == 0 &&
         (region.Protect & ReadableProtections) != 0;
}

}  // namespace

std::size_t ReadableBytes(const void* address, std::size_t limit) {
  const auto start = reinterpret_cast<std::uintptr_t>(address);
  std::size_t readable = 0;
  while (readable < limit) {
    const std::uintptr_t at = start + readable;
    if (at < start) break;  // past the end of the address space
    MEMORY_BASIC_INFORMATION region{};
    // NOLINTNEXTLINE(performance-no-int-to-ptr): walked as a number, to stop at the top.
    if (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == 0 ||
        !IsReadable(region)) {
      break;
    }
    const auto regionEnd = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
    // A region that does not reach past `at` would add nothing and loop forever.
    if (regionEnd <= at) break;
    // For example, with a limit of 0x300 and a start 0x100 below a region's end, this adds 0x100,
    // and the next query begins at the next region.
    readable += std::min<std::uintptr_t>(regionEnd - at, limit - readable);
  }
  return readable;
}

SafeText ReadAnsiText(const void* address, std::size_t limit) {
  if (address == nullptr) return {TextStatus::Null, {}};
  const std::size_t readable = ReadableBytes(address, limit);
  const auto* begin = static_cast<const char*>(address);
  const char* end = std::find(begin, begin + readable, '\0');
  std::string text(begin, end);
  // For example, with a limit of 16 and only 10 readable bytes, none of them NUL, the result is
  // Unreadable and holds those 10 characters.
  if (end != begin + readable) return {TextStatus::Text, std::move(text)};
  return {readable == limit ? TextStatus::Unterminated : TextStatus::Unreadable, std::move(text)};
}

}  // namespace hostkit
