#pragma once

// What the parts of plughost_cost_bench share: the plug-ins it measures, its clock, and the
// calls it has press make.

#include <cstddef>
#include <vector>

#include "bench/bench_clock.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/sweep_plan.h"

namespace cost_bench {

struct Plugin {
  const char* dll;
  // The class of the application window its HandleKey looks for; null for none.
  const char* windowClass;
};

using bench::Median;
using bench::Seconds;

// Every button of the host pressed, repeated and released, `rounds` times over: the sweep's own
// first calls, whole rounds of them, so that two counts make the same mix of calls.
inline std::vector<plughost::HandleKeyCall> PressCalls(std::size_t rounds) {
  const std::vector<plughost::HandleKeyCall> sweep = plughost::SweepCalls(0);
  const auto buttons = sweep.begin() + static_cast<std::ptrdiff_t>(plughost::HostCallCount(0));
  std::vector<plughost::HandleKeyCall> calls;
  for (std::size_t round = 0; round < rounds; ++round)
    calls.insert(calls.end(), sweep.begin(), buttons);
  return calls;
}

}  // namespace cost_bench
