// The rules a request must keep for the worker to run it: a request a plug-in made nonsense of is
// refused, not run.

#include "tools/hostkit/channel/channel_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

namespace {

using namespace hostkit::worker;

TEST(ChannelRules, WorkerRefusesARequestMadeNonsense) {
  const struct {
    std::function<void(Request&)> write;
    const char* problem;
  } cases[] = {
      {[](Request&) {}, ""},
      {[](Request& r) { r.command = Command::None; }, "no command"},
      {[](Request& r) { r.command = static_cast<Command>(6749320); }, "no command"},
      {[](Request& r) { r.callCount = MaxCalls + 1; }, "too many calls"},
      {[](Request& r) { r.stopAt = 6749320; }, "an unknown stop"},
      {[](Request& r) { r.calls[1].function = ExportCount; }, "a call of nothing"},
      {[](Request& r) { r.calls[0].count = MaxArguments + 1; }, "a call of nothing"},
      {[](Request& r) {
         r.command = Command::Load;
         std::memset(r.path, 'x', PathSize);
       },
       "a path with no end"},
  };
  for (const auto& c : cases) {
    const auto request = std::make_unique<Request>();
    request->command = Command::Calls;
    request->callCount = 2;
    for (std::uint32_t i = 0; i < 2; ++i) request->calls[i] = {3, 3, {0, i, 1}};
    c.write(*request);
    EXPECT_EQ(RequestProblem(*request), c.problem);
  }
}

// A call's time as the worker counts it, from the system's counter at whatever rate it runs.
TEST(ChannelRules, CountsACallsTimeInItsOwnUnits) {
  const struct {
    std::uint64_t ticks, perSecond, time;
  } cases[] = {
      {1, 10'000'000, 1},                                  // the unit itself
      {3, 3'579'545, 8},                                   // a slower counter: rounded down
      {7, 1'000'000'000, 0},                               // below the unit
      {3'600'000'000'000, 1'000'000'000, 36'000'000'000},  // an hour, a fast counter
      {UINT64_MAX, 10'000'000, UINT64_MAX},                // at the unit's own rate: no overflow
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToOwnTime(c.ticks, c.perSecond), c.time) << c.ticks << " / " << c.perSecond;
  }
}

}  // namespace
