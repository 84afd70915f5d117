#pragma once

// What the cdecl probe records of one call: the CPU state the callee left behind, beside what
// the caller had before it; the window messages the call sent; and how long it took. Plain data:
// the worker writes one per call into the reply.

#include <cstdint>

#include "tools/hostkit/channel/call_messages.h"

struct CallProbe {
  std::uint32_t result;
  std::uint32_t ebx, esi, edi, ebp;           // as the callee returned them
  std::uint32_t espBeforeCall, espAfterCall;  // a cdecl callee leaves ESP as it found it
  std::uint32_t eflags;                       // as the callee returned them
  std::uint32_t fpuEnvironment[7];            // FNSTENV after the call: control, status, tags, ...
  std::uint32_t mxcsrAfter;
  std::uint32_t sehAfter;  // FS:[0], the innermost exception registration
  std::uint32_t sehBefore;
  std::uint32_t fpuControlBefore;
  std::uint32_t mxcsrBefore;
  // The call's own time, in OwnTimeUnits, as the worker's clock measured it right around it:
  // 64 bits, so that a call as long as the longest time limit fits beside the shortest call.
  std::uint64_t ownTime;
  hostkit::CallMessages messages;  // what the call posted or sent from its own thread
  // Keys and mouse input the worker's log gained while the call ran that may be its own
  // (KeysOfRunningCalls).
  std::uint32_t keysLogged;
};

// 100 ns, the unit of the system's finest clocks.
inline constexpr std::uint64_t OwnTimeUnitsPerSecond = 10'000'000;
inline constexpr std::uint64_t OwnTimeUnitsPerMs = OwnTimeUnitsPerSecond / 1000;

// `ticks` of a clock that counts `ticksPerSecond` (non-zero) in OwnTimeUnits, rounded down,
// without the overflow of a plain product for any rate below 10^12 a second.
constexpr std::uint64_t ToOwnTime(std::uint64_t ticks, std::uint64_t ticksPerSecond) {
  return ticks / ticksPerSecond * OwnTimeUnitsPerSecond +
         ticks % ticksPerSecond * OwnTimeUnitsPerSecond / ticksPerSecond;
}

// The values the probe puts in the callee-saved registers before the call.
inline constexpr std::uint32_t ProbeEbx = 0xB0B0B0B0;
inline constexpr std::uint32_t ProbeEsi = 0x51515151;
inline constexpr std::uint32_t ProbeEdi = 0xD1D1D1D1;
inline constexpr std::uint32_t ProbeEbp = 0xEBEBEBEB;
