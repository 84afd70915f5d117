#pragma once

// The plug-in's own time in its calls, export by export, over every check of one plug-in: what
// the check of call times reports and --json carries. Windows-free, so it is tested natively.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostkit/channel/worker_channel.h"

namespace plughost {

// A call and its own time, in OwnTimeUnits (call_probe.h).
struct TimedCall {
  hostkit::worker::Call call;
  std::uint64_t time = 0;
};

// One export's figures, its times in OwnTimeUnits.
struct ExportTimes {
  std::string function;  // "HandleKey"
  std::uint64_t calls = 0;
  std::uint64_t median = 0;
  std::uint64_t worst = 0;
  std::string worstCall;  // "HandleKey(0, 37, 1)"
};

// Every call's time kept, a number each, so that the median is exact: a sweep makes hundreds of
// thousands of calls, and each costs 8 bytes and no search. The slowest few of each export are
// kept with their calls.
class CallTimes {
 public:
  static constexpr std::size_t SlowestKept = 3;

  // A call of an export and its time; a reload (no export) is no call of the plug-in's.
  void Add(const hostkit::worker::Call& call, std::uint64_t time);
  [[nodiscard]] bool empty() const { return calls_ == 0; }
  [[nodiscard]] std::uint64_t calls() const { return calls_; }
  // Every call's time added up.
  [[nodiscard]] std::uint64_t total() const { return total_; }
  // Of each export called, in the order of PluginExportNames. Not const: each median is found
  // in place.
  std::vector<ExportTimes> Figures();
  // The slowest calls of the export at `function`, slowest first, each call once with its
  // slowest time: at most SlowestKept.
  [[nodiscard]] const std::vector<TimedCall>& Slowest(std::size_t function) const {
    return exports_.at(function).slowest;
  }
  // How many calls of the export at `function` took `threshold` or longer.
  [[nodiscard]] std::uint64_t CountAtLeast(std::size_t function, std::uint64_t threshold) const;

 private:
  struct OfExport {
    std::vector<std::uint64_t> times;
    std::vector<TimedCall> slowest;
  };
  std::array<OfExport, hostkit::worker::ExportCount> exports_;
  std::uint64_t calls_ = 0;
  std::uint64_t total_ = 0;
};

// "0.4 µs", "71 µs", "2.4 ms", "250 ms", "21.3 s", from OwnTimeUnits.
std::string DurationText(std::uint64_t time);

// "HandleKey(0, 37, 1)".
std::string CallText(const hostkit::worker::Call& call);

// "HandleKey 71 µs median, 2.4 ms worst (HandleKey(0, 37, 1)) over 279032 calls; ...".
std::string FiguresText(const std::vector<ExportTimes>& figures);

}  // namespace plughost
