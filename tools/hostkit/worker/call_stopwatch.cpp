/*
 * Turns the performance-counter ticks since a start reading into OwnTimeUnits through ToOwnTime.
 */
#include "tools/hostkit/worker/call_stopwatch.h"

#include "tools/hostkit/channel/call_probe.h"

namespace hostkit {

std::uint64_t OwnTimeSince(const LARGE_INTEGER& start) {
  const LARGE_INTEGER end = PerformanceCounterNow();
  // Fixed at boot: read once.
  static const std::uint64_t frequency = [] {
    LARGE_INTEGER perSecond;
    QueryPerformanceFrequency(&perSecond);
    return static_cast<std::uint64_t>(perSecond.QuadPart);
  }();
  const std::int64_t ticks = end.QuadPart - start.QuadPart;
  // A counter that went backwards, or a zero frequency, gives 0 instead of a huge unsigned value.
  return ticks > 0 && frequency > 0 ? ToOwnTime(static_cast<std::uint64_t>(ticks), frequency) : 0;
}

}  // namespace hostkit
