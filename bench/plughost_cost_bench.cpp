// What a plug-in's HandleKey calls cost through plughost against the same calls made directly
// (the floor), for a plug-in that does nothing, Morlune.dll and one that posts a message to its
// application on every call:
//   - direct: from this process, the application's window open in another (see cost_floor.h);
//   - press --raw: whole plughost processes for N and 2N calls, (t(2N) - t(N)) / N, so that
//     the start of the process and of Wine cancel;
//   - check: the sweep with the target open, its duration over the calls it made.
// press makes the host's buttons, check the sweep's calls: each is set against the floor of its
// own calls.
//
//   plughost_cost_bench.exe [--rounds R] [--presses P] [--calls C] [--checks K] [--budget S]
//
// R rounds of the direct calls and of press's pairs (default 5); P times every button of the
// host for press's N (default 10: 1800 calls); the direct sweep cut to its first C calls
// (default all); K runs of check (default 3), with --budget S (default 60, the check's own: a
// sweep that costs milliseconds a call would take many minutes whole; none for no limit). The
// ways take turns round by round (a round of direct calls before each press pair and check).
// Medians throughout.
// Prints one tab-separated line per plug-in and way: plug-in, way, calls, us per call, ratio.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "bench/application_window.h"
#include "bench/cost_floor.h"
#include "bench/plughost_runs.h"
#include "tools/stand_in_morlune/morlune_window.h"

namespace {

using cost_bench::Plugin;

const Plugin Plugins[] = {
    {"NothingPlugin.dll", nullptr},
    {"Morlune.dll", morlune_window::Class},
    {"ForwarderPlugin.dll", "ForwardTargetWindow"},
};

struct Options {
  int rounds = 5;
  int presses = 10;
  std::size_t calls = std::numeric_limits<std::size_t>::max();
  int checks = 3;
  std::string budget = "60";
};

bool Parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string_view name = argv[i];
    const char* value = argv[i + 1];
    const int number = std::atoi(value);
    if (name == "--budget") {
      options.budget = value;
      continue;
    }
    if (number < 1) return false;
    if (name == "--rounds") {
      options.rounds = number;
    } else if (name == "--presses") {
      options.presses = number;
    } else if (name == "--calls") {
      options.calls = static_cast<std::size_t>(number);
    } else if (name == "--checks") {
      options.checks = number;
    } else {
      return false;
    }
  }
  return argc % 2 == 1;
}

void PrintRow(const Plugin& plugin, const char* way, std::size_t calls, double seconds,
              double floor) {
  std::printf("%s\t%s\t%zu\t%.4f\t%.2f\n", plugin.dll, way, calls, seconds * 1e6, seconds / floor);
  std::fflush(stdout);
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "plughost_cost_bench: %s\n", what.c_str());
  return 1;
}

// Every way for one plug-in; false, with `error`, at the first that fails. The ways take turns,
// round by round, so that a machine whose speed drifts moves the floor and plughost's figures
// alike.
bool Measure(const Plugin& plugin, const Options& options, std::string& error) {
  const auto pressCalls = cost_bench::PressCalls(static_cast<std::size_t>(options.presses));
  const auto twicePressCalls =
      cost_bench::PressCalls(2 * static_cast<std::size_t>(options.presses));
  std::vector<double> floorSweep;
  std::vector<double> floorPress;
  std::vector<double> press;
  std::vector<double> check;
  std::vector<double> keymap;
  std::size_t sweepCalls = 0;
  std::size_t checkCalls = 0;
  for (int round = 0; round < std::max(options.rounds, options.checks); ++round) {
    std::fprintf(stderr, "%s: round %d\n", plugin.dll, round + 1);
    const auto floor = cost_bench::MeasureFloor(plugin, options.calls, pressCalls, 1, error);
    if (!floor) return false;
    floorSweep.push_back(floor->sweep);
    floorPress.push_back(floor->press);
    sweepCalls = floor->sweepCalls;
    if (round < options.rounds) {
      // Which goes first alternates, as with the direct calls.
      const bool shortFirst = round % 2 == 0;
      const auto first =
          cost_bench::TimePress(plugin, shortFirst ? pressCalls : twicePressCalls, error);
      if (!first) return false;
      const auto second =
          cost_bench::TimePress(plugin, shortFirst ? twicePressCalls : pressCalls, error);
      if (!second) return false;
      const double difference = shortFirst ? *second - *first : *first - *second;
      press.push_back(difference / static_cast<double>(pressCalls.size()));
      // Each round in the log: on a busy machine whole processes vary by seconds.
      std::fprintf(stderr, "  press: %zu calls %.3f s, %zu calls %.3f s\n", pressCalls.size(),
                   shortFirst ? *first : *second, twicePressCalls.size(),
                   shortFirst ? *second : *first);
    }
    if (round < options.checks) {
      const auto sweep =
          cost_bench::RunSweepCheck(plugin, options.budget, floor->wholeSweep, error);
      if (!sweep) return false;
      if (sweep->verdict != "PASS") {
        std::fprintf(stderr, "%s: the sweep's verdict was %s\n", plugin.dll,
                     sweep->verdict.c_str());
      }
      check.push_back(sweep->seconds / static_cast<double>(sweep->calls));
      std::fprintf(stderr, "  check (budget %s): %zu calls in %.3f s; direct %.2f us a call\n",
                   options.budget.c_str(), sweep->calls, sweep->seconds, floor->sweep * 1e6);
      checkCalls = sweep->calls;
      const auto keymapSeconds = cost_bench::TimeKeymap(plugin, error);
      if (!keymapSeconds) return false;
      keymap.push_back(*keymapSeconds);
      std::fprintf(stderr, "  keymap: %.3f s\n", *keymapSeconds);
    }
  }
  const double sweepFloor = cost_bench::Median(floorSweep);
  const double pressFloor = cost_bench::Median(floorPress);
  PrintRow(plugin, "direct, the sweep's calls", sweepCalls, sweepFloor, sweepFloor);
  PrintRow(plugin, "check", checkCalls, cost_bench::Median(check), sweepFloor);
  PrintRow(plugin, "direct, press's calls", pressCalls.size(), pressFloor, pressFloor);
  PrintRow(plugin, "press --raw", pressCalls.size(), cost_bench::Median(press), pressFloor);
  // A whole process, not a cost per call: no floor to set it beside.
  std::printf("%s\tkeymap\t1\t%.4f\t-\n", plugin.dll, cost_bench::Median(keymap) * 1e6);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == cost_bench::WindowOption) {
    return cost_bench::RunApplicationWindow(argv[2]);
  }
  Options options;
  if (!Parse(argc, argv, options)) {
    return Fail(
        "usage: plughost_cost_bench.exe [--rounds R] [--presses P] [--calls C] [--checks K] "
        "[--budget S|none] (counts positive)");
  }
  std::printf("# plug-in\tway\tcalls\tus per call\tratio to the floor\n");
  for (const Plugin& plugin : Plugins) {
    std::string error;
    if (!Measure(plugin, options, error)) return Fail(error);
  }
  return 0;
}
