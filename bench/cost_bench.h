#pragma once

// What the parts of plughost_cost_bench share: the plug-ins it measures, its clock, and the
// calls it has press make.

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "bench/bench_clock.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/host_buttons.h"

namespace cost_bench {

struct Plugin {
  const char* dll;
  // The class of the application window its HandleKey looks for; null for none.
  const char* windowClass;
};

using bench::Median;
using bench::Seconds;

// Every button of the host pressed, repeated and released, `rounds` times over: whole rounds,
// so that two counts of them make the same mix of calls.
inline std::vector<plughost::HandleKeyCall> PressCalls(std::size_t rounds) {
  std::vector<plughost::HandleKeyCall> calls;
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::uint32_t keyCode = 0; keyCode < plughost::HostKeyCodeCount; ++keyCode) {
      for (const std::uint32_t keyState :
           {plughost::KeyState::Pressed, plughost::KeyState::Repeated,
            plughost::KeyState::Released})
        calls.push_back({0, keyCode, keyState});
    }
  }
  return calls;
}

}  // namespace cost_bench
