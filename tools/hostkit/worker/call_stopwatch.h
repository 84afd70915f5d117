#pragma once

// The worker's measure of a plug-in call's own time: the system's performance counter, read
// right before the call and right after it, and nothing else per call.

#include <windows.h>

#include <cstdint>

namespace hostkit {

// The counter now, for OwnTimeSince.
inline LARGE_INTEGER PerformanceCounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

// The time from `start` to now, in OwnTimeUnits (call_probe.h).
std::uint64_t OwnTimeSince(const LARGE_INTEGER& start);

}  // namespace hostkit
