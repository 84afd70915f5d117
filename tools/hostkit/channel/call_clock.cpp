#include "tools/hostkit/channel/call_clock.h"

#include "tools/strings/fnv1a.h"

namespace hostkit {
namespace {

// Reads of a clock rewritten under each of them before the reader gives up on it: a write is a
// few stores, far quicker than the worker's calls come, so this many in a row do not happen.
constexpr int ReadAttempts = 64;

std::uint32_t Load(const volatile std::uint32_t& word) {
  return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}
std::int32_t Load(const volatile std::int32_t& word) {
  return __atomic_load_n(&word, __ATOMIC_SEQ_CST);
}

}  // namespace

std::uint32_t ClockCheck(std::uint32_t write, const ClockTime& time) {
  const std::uint32_t words[] = {write, static_cast<std::uint32_t>(time.serialInCall),
                                 static_cast<std::uint32_t>(time.lastSerial), time.lastReturnedAt};
  return strings::Fnv1a<std::uint32_t>(words, sizeof words);
}

void WriteClock(CallClock& clock, std::uint32_t& writes, const ClockTime& time) {
  const std::uint32_t write = writes + 1;
  ClockSlot& slot = clock.slots[write % 2];
  __atomic_store_n(&slot.serialInCall, time.serialInCall, __ATOMIC_SEQ_CST);
  __atomic_store_n(&slot.lastSerial, time.lastSerial, __ATOMIC_SEQ_CST);
  __atomic_store_n(&slot.lastReturnedAt, time.lastReturnedAt, __ATOMIC_SEQ_CST);
  __atomic_store_n(&slot.check, ClockCheck(write, time), __ATOMIC_SEQ_CST);
  __atomic_store_n(&clock.writes, write, __ATOMIC_SEQ_CST);
  writes = write;
}

ClockReading ReadClock(const CallClock& clock) {
  for (int attempt = 0; attempt < ReadAttempts; ++attempt) {
    const std::uint32_t write = Load(clock.writes);
    const ClockSlot& slot = clock.slots[write % 2];
    ClockTime time{Load(slot.serialInCall), Load(slot.lastSerial), Load(slot.lastReturnedAt)};
    const std::uint32_t check = Load(slot.check);
    // A count that moved on: the slot may have been rewritten under the read.
    if (Load(clock.writes) != write) continue;
    if (check == ClockCheck(write, time)) return {ClockState::Read, time};
    return {ClockState::Damaged, time};
  }
  return {};
}

}  // namespace hostkit
