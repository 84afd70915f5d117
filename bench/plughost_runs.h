#pragma once

// plughost.exe run by the benchmark as whole processes, one at a time: press timed from start
// to end, check read for the duration its report gives the sweep.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "bench/cost_bench.h"

namespace cost_bench {

// Seconds `plughost press --raw` took, start to end, to make `calls` (one line each on its
// standard input), with its stand-in for the plug-in's window where it has one. Nothing, with
// `error`, when it failed or did not make every call.
std::optional<double> TimePress(const Plugin& plugin,
                                const std::vector<plughost::HandleKeyCall>& calls,
                                std::string& error);

// Seconds `plughost keymap` took for the plug-in, start to end: the host's buttons of its groups
// pressed, repeated, released and, where they set something going, held, each from a fresh load.
// Nothing, with `error`, when it failed.
std::optional<double> TimeKeymap(const Plugin& plugin, std::string& error);

struct SweepRun {
  double seconds;
  std::size_t calls;
  std::string verdict;
};

// `plughost check --include "^HandleKey, target open$" --budget BUDGET --json`: the check's
// duration and the calls it made, as its evidence says, or `sweepCalls`, the whole sweep, where
// it does not say (a FAIL or WARN of a sweep not cut). Nothing, with `error`, when plughost failed
// or wrote no such check.
std::optional<SweepRun> RunSweepCheck(const Plugin& plugin, const std::string& budget,
                                      std::size_t sweepCalls, std::string& error);

}  // namespace cost_bench
