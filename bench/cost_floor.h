#pragma once

// The floor: a plug-in's HandleKey calls made directly from a plain process, as the host would
// make them, with its application window open in another process and every key it sends
// swallowed by a low-level keyboard hook, as plughost swallows them.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench/cost_bench.h"

namespace cost_bench {

struct Floor {
  // Medians, in seconds per call, of the sweep's calls (the first `sweepCalls` of them) and of
  // the calls given for press.
  double sweep = 0;
  double press = 0;
  std::size_t sweepCalls = 0;
  // How many calls the whole sweep of this plug-in makes.
  std::size_t wholeSweep = 0;
};

// `rounds` times each list of calls, alternating which goes first. Nothing, with `error`, when
// the plug-in cannot be loaded or, its window open, handles none of the calls: what would be
// timed then is the plug-in declining.
std::optional<Floor> MeasureFloor(const Plugin& plugin, std::size_t sweepCap,
                                  const std::vector<plughost::HandleKeyCall>& pressCalls,
                                  int rounds, std::string& error);

}  // namespace cost_bench
