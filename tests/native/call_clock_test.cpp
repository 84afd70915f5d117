// The clock a plug-in worker publishes for plughost's keyboard hook, in memory the plug-in can
// write over.

#include "tools/hostkit/channel/call_clock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

// The clock a keyboard hook reads while the worker rewrites it: a write in progress is never
// taken for damage, and damage of any kind is never taken for a time.
TEST(CallClock, TellsDamageFromAWriteInProgress) {
  using hostkit::CallClock;
  using hostkit::ClockState;
  using hostkit::ClockTime;
  const ClockTime inCall{7, 6, 1000};
  const struct {
    const char* name;
    std::function<void(CallClock&)> change;
    ClockState state;
  } cases[] = {
      {"as written", [](CallClock&) {}, ClockState::Read},
      // The worker is part way through its next write: the slot it writes is not the one read.
      {"the next write begun",
       [](CallClock& c) {
         c.slots[(c.writes + 1) % 2].serialInCall = 0;
         c.slots[(c.writes + 1) % 2].check = 0;
       },
       ClockState::Read},
      {"zeroed", [](CallClock& c) { std::memset(static_cast<void*>(&c), 0, sizeof c); },
       ClockState::Damaged},
      {"a field changed", [](CallClock& c) { c.slots[c.writes % 2].serialInCall = 0; },
       ClockState::Damaged},
      {"its count changed", [](CallClock& c) { c.writes = c.writes + 1; }, ClockState::Damaged},
      {"garbage", [](CallClock& c) { std::memset(static_cast<void*>(&c), 0x67, sizeof c); },
       ClockState::Damaged},
  };
  for (const auto& c : cases) {
    CallClock clock{};
    std::uint32_t writes = 0;
    hostkit::WriteClock(clock, writes, {});
    hostkit::WriteClock(clock, writes, {7, 5, 900});
    hostkit::WriteClock(clock, writes, inCall);
    c.change(clock);
    const hostkit::ClockReading reading = hostkit::ReadClock(clock);
    EXPECT_EQ(reading.state, c.state) << c.name;
    if (c.state == ClockState::Read) {
      EXPECT_EQ(reading.time.serialInCall, inCall.serialInCall) << c.name;
      EXPECT_EQ(reading.time.lastSerial, inCall.lastSerial) << c.name;
      EXPECT_EQ(reading.time.lastReturnedAt, inCall.lastReturnedAt) << c.name;
    }
  }
}

}  // namespace
