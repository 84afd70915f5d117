#pragma once

#include <cstdint>

namespace hostkit {

// What a plug-in worker publishes about its calls as it makes them, so that a keyboard hook in
// another process can tell which call, if any, each key came in. Written by the worker's calling
// thread alone, whose plug-in can write here too: so each write goes whole into the slot the
// reader is not reading, with a check over it, and a slot that stays as it is and fails its check
// is damage, never a write in progress.
struct ClockTime {
  std::int32_t serialInCall = 0;     // the call running now; 0 between calls
  std::int32_t lastSerial = 0;       // the last call that returned; 0 before the first
  std::uint32_t lastReturnedAt = 0;  // GetTickCount() when it did
};

struct ClockSlot {
  volatile std::int32_t serialInCall;
  volatile std::int32_t lastSerial;
  volatile std::uint32_t lastReturnedAt;
  volatile std::uint32_t check;  // ClockCheck of the write that filled the slot
};

struct CallClock {
  // Counts the writes; write n is in slots[n % 2]. The other slot is the one being rewritten.
  volatile std::uint32_t writes;
  ClockSlot slots[2];
};

std::uint32_t ClockCheck(std::uint32_t write, const ClockTime& time);

// The writer's side: `writes` is its own count, kept in its own memory, so that damage to the
// shared count is written over with the next write.
void WriteClock(CallClock& clock, std::uint32_t& writes, const ClockTime& time);

enum class ClockState {
  Read,     // `time` is what the worker last wrote
  Busy,     // the worker kept rewriting it while it was read: nothing known
  Damaged,  // a slot that is not being written fails its check: the plug-in wrote over it
};

struct ClockReading {
  ClockState state = ClockState::Busy;
  ClockTime time;
};

// A clock must have been written once (as no call yet) before it is read: a zeroed one is damage.
ClockReading ReadClock(const CallClock& clock);

}  // namespace hostkit
