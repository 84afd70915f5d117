// The supervisor's reading of what a worker is doing and of the fault that ended it: the plug-in
// can write over both, so each field is checked alone.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "tests/native/worker_exchange.h"
#include "tools/hostkit/supervisor/worker_reply.h"

namespace {

using namespace worker_exchange;

// Each case changes one field of the live state or of the clock reading taken from a worker that
// has taken request 3 (two calls, serials 100 and 101) and must come back with exactly the
// expected words, an empty string meaning the state is accepted.
TEST(WorkerReply, ChecksEachFieldOfTheLiveState) {
  using hostkit::ClockReading;
  using hostkit::ClockState;
  const struct {
    std::function<void(Live&, ClockReading&)> write;
    // Compared with the reading's own words, so a case is accepted only when ReadLive finds
    // nothing at all to say.
    const char* wrong;  // empty: accepted
  } cases[] = {
      {[](Live&, ClockReading&) {}, ""},
      // Not taken yet: the steps are still the last request's, whatever their count.
      {[](Live& l, ClockReading&) {
         // Request 2 is the one before the request sent, so the step count cannot yet be measured
         // against this request's limit.
         l.taken = RequestNumber - 1;
         l.steps = 6749320;
       },
       ""},
      {[](Live&, ClockReading& c) { c.time.lastSerial = OldestSerial; }, ""},
      // Rewritten under every read: nothing known, nothing wrong.
      {[](Live&, ClockReading& c) {
         // A busy clock carries no serials, so none of them can be out of range.
         c = {ClockState::Busy, {}};
       },
       ""},
      {[](Live& l, ClockReading&) { l.taken = 6749320; },
       "the worker says it took up request 6749320, plughost's being 3"},
      {[](Live& l, ClockReading&) { l.steps = StepLimit(2) + 1; },
       "the worker counts 13 steps in a request of 2 calls"},
      {[](Live& l, ClockReading&) { l.ownWaits = OwnWaitLimit + 1; },
       "the worker counts 1025 waits of its own in a request"},
      {[](Live& l, ClockReading&) { l.activity = -1; },
       "the worker's activity reads -1, which it has not"},
      {[](Live&, ClockReading& c) { c.time.serialInCall = FirstSerial + 2; },
       "the call in progress reads 102, which is not of the request"},
      {[](Live&, ClockReading& c) { c.time.lastSerial = OldestSerial - 1; },
       "the last call returned reads 39, which the worker was never asked"},
      {[](Live&, ClockReading& c) { c.time.lastSerial = FirstSerial + 2; },
       "the last call returned reads 102, which the worker was never asked"},
      {[](Live&, ClockReading& c) {
         c = {ClockState::Damaged, {}};
       },
       "the call clock does not match its check (call 0 in progress, 0 returned last)"},
  };
  // Every case starts from the same baseline, which is itself accepted: 3 steps stay under the
  // limit for two calls (StepLimit(2) is 12, as the 13-step case shows), and the worker is
  // calling.
  for (const auto& c : cases) {
    Exchange e(2);
    e.channel->live.steps = 3;
    e.channel->live.activity = Calling;
    ClockReading clock{ClockState::Read, {FirstSerial + 1, FirstSerial, 0}};
    c.write(e.channel->live, clock);
    // OldestSerial, 40, is the lowest serial the last returned call may read; 39 is refused, and
    // 40 passes.
    const LiveReading reading = ReadLive(*e.sent, OldestSerial, *e.channel, clock);
    EXPECT_EQ(reading.wrong, c.wrong);
    // A reading either holds the live state or says what is wrong, never both.
    EXPECT_EQ(reading.live.has_value(), reading.wrong.empty());
  }
}

// Starts from a one-call request whose fault record names serial 100, the only call of the
// request, so serial 101 falls outside it.
TEST(WorkerReply, ChecksTheRecordOfAFault) {
  const struct {
    std::function<void(Channel&)> write;
    const char* wrong;
  } cases[] = {
      {[](Channel&) {}, ""},
      {[](Channel& c) { c.faulted = 1; },
       "the worker ended as after a fault, and its record of the fault is marked 0x00000001"},
      {[](Channel& c) { c.fault.serial = FirstSerial + 1; },
       "the record of the fault names call 101, which is not of the request"},
      {[](Channel& c) { c.fault.parameterCount = 6749320; },
       "the record of the fault counts 6749320 parameters"},
      {[](Channel& c) { std::memset(c.fault.location, 'x', LocationSize); },
       "the record of the fault's place of the fault has no end"},
      {[](Channel& c) {
         // A record that names a starting call is read as valid while that call's first field is
         // in range; the next case puts the field out of range.
         c.fault.startedBy = 1;
         c.fault.startingCall = {2, 3, {0, 5, 1}};
       },
       ""},
      {[](Channel& c) {
         c.fault.startedBy = 1;
         c.fault.startingCall = {6749320, 3, {0, 5, 1}};
       },
       "the record of the fault puts the thread down to a call of nothing"},
  };
  for (const auto& c : cases) {
    Exchange e(1);
    c.write(*e.channel);
    // Only the channel is damaged; the request stays as sent.
    const FaultReading reading = ReadFault(*e.sent, *e.channel);
    EXPECT_EQ(reading.wrong, c.wrong);
    EXPECT_EQ(reading.fault.has_value(), reading.wrong.empty());
  }
}

}  // namespace
