/*
 * For each export, CallTimes keeps every call's time in one vector and a short list of its slowest
 * distinct calls, slowest first. Figures then finds each median in place and pairs it with the
 * slowest kept call. DurationText, CallText and FiguresText turn those figures into the text of
 * the reports.
 */
#include "tools/plughost/reports/call_times.h"

#include <algorithm>
#include <cstdio>
#include <limits>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/words/exception_text.h"

namespace plughost {
namespace {

// Only the first min(count, MaxArguments) arguments are compared, so slots past a call's count
// never make two calls differ.
bool SameCall(const hostkit::worker::Call& one, const hostkit::worker::Call& other) {
  return one.function == other.function && one.count == other.count &&
         std::equal(one.arguments,
                    one.arguments + std::min(one.count, hostkit::worker::MaxArguments),
                    other.arguments);
}

std::string Formatted(const char* format, double value) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

void CallTimes::Add(const hostkit::worker::Call& call, std::uint64_t time) {
  // Function numbers past the exports, such as a reload's, are counted nowhere: neither in calls_
  // nor in total_.
  if (call.function >= exports_.size()) return;
  OfExport& of = exports_[call.function];
  of.times.push_back(time);
  ++calls_;
  // The total saturates at the largest uint64 instead of wrapping.
  total_ = time > std::numeric_limits<std::uint64_t>::max() - total_
               ? std::numeric_limits<std::uint64_t>::max()
               : total_ + time;
  // Most calls are quicker than the slowest kept: one comparison.
  if (of.slowest.size() == SlowestKept && time <= of.slowest.back().time) return;
  const auto same = std::ranges::find_if(
      of.slowest, [&](const TimedCall& kept) { return SameCall(kept.call, call); });
  // The call is kept already, so only its slowest time stays and no call is listed twice.
  if (same != of.slowest.end()) {
    if (time <= same->time) return;
    of.slowest.erase(same);
  } else if (of.slowest.size() == SlowestKept) {
    // The list is full and this call is slower than the last kept one (the early return above), so
    // the last one goes.
    of.slowest.pop_back();
  }
  // After those as slow: the first measured comes first.
  const auto at =
      std::ranges::find_if(of.slowest, [&](const TimedCall& kept) { return kept.time < time; });
  // at is the first kept entry that is strictly faster. With kept {9, 5}, a new 5 goes after the
  // 5, giving {9, 5, 5}.
  of.slowest.insert(at, {call, time});
}

std::vector<ExportTimes> CallTimes::Figures() {
  std::vector<ExportTimes> figures;
  for (std::size_t function = 0; function < exports_.size(); ++function) {
    OfExport& of = exports_[function];
    if (of.times.empty()) continue;
    // For an even count this is the lower middle: four times give index (4 - 1) / 2 = 1, the
    // second smallest.
    const auto middle = of.times.begin() + static_cast<std::ptrdiff_t>((of.times.size() - 1) / 2);
    std::ranges::nth_element(of.times, middle);
    // slowest cannot be empty here, because the first Add of an export always inserts into it.
    figures.push_back({hostkit::PluginExportNames[function], of.times.size(), *middle,
                       of.slowest.front().time, CallText(of.slowest.front().call)});
  }
  return figures;
}

std::uint64_t CallTimes::CountAtLeast(std::size_t function, std::uint64_t threshold) const {
  const std::vector<std::uint64_t>& times = exports_.at(function).times;
  return static_cast<std::uint64_t>(
      std::ranges::count_if(times, [&](std::uint64_t time) { return time >= threshold; }));
}

std::string DurationText(std::uint64_t time) {
  // The cut-offs sit where rounding would carry. 9.96 µs printed with %.1f would read "10.0 µs",
  // so it takes %.0f and reads "10 µs"; 999.6 µs becomes "1.0 ms".
  const double microseconds = static_cast<double>(time) * 1e6 / OwnTimeUnitsPerSecond;
  if (microseconds < 9.95) return Formatted("%.1f µs", microseconds);
  if (microseconds < 999.5) return Formatted("%.0f µs", microseconds);
  if (microseconds < 9950) return Formatted("%.1f ms", microseconds / 1e3);
  if (microseconds < 999500) return Formatted("%.0f ms", microseconds / 1e3);
  return Formatted("%.1f s", microseconds / 1e6);
}

std::string CallText(const hostkit::worker::Call& call) {
  if (call.function >= std::size(hostkit::PluginExportNames)) return "a reload";
  // The worker puts its owner window in place of this stand-in: its number means nothing.
  if (call.function == hostkit::ExportIndex::Configure && call.count == 1 &&
      call.arguments[0] == hostkit::worker::OwnerWindowArgument) {
    return "Configure(its owner window)";
  }
  return hostkit::FormatCall(hostkit::PluginExportNames[call.function], call.arguments,
                             std::min(call.count, hostkit::worker::MaxArguments));
}

std::string FiguresText(const std::vector<ExportTimes>& figures) {
  std::string text;
  for (const ExportTimes& of : figures) {
    if (!text.empty()) text += "; ";
    text += of.function + " ";
    // With one call, median and worst are the same time, so only that time is named.
    if (of.calls == 1) {
      text += DurationText(of.worst) + " in its one call (" + of.worstCall + ")";
      continue;
    }
    text += DurationText(of.median) + " median, " + DurationText(of.worst) + " worst (" +
            of.worstCall + ") over " + std::to_string(of.calls) + " calls";
  }
  return text;
}

}  // namespace plughost
