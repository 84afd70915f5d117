// The check of call times: the plug-in's own time in the calls of the checks before it, export
// by export, and the HandleKey calls slow enough to keep the host waiting, each made again alone
// before it is blamed.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/plughost/checks/plugin_checks.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {
namespace {

// At Windows' default keyboard repeat, its fastest, 30 a second, three events of a held button
// are due within a HandleKey call this long. Not less: on a busy machine Wine's own work in a
// call (a thread, a hook, a window made and undone) can take tens of milliseconds.
constexpr std::uint64_t SlowHandleKey = 100 * OwnTimeUnitsPerMs;
// A slow call is made again alone this many times, and is the plug-in's only when slow each time:
// a slow time can be the system's, a worker preempted on a loaded machine.
constexpr int TimesMadeAgain = 3;

constexpr const char* WhySlowMatters =
    ": at Windows' default keyboard repeat (its fastest, about 30 a second, 33 ms apart) three "
    "events of a held button are due by then, and the host, calling its plug-ins one after "
    "another, holds them and every plug-in's after them";

HandleKeyCall AsHandleKey(const hostkit::worker::Call& call) {
  return {call.arguments[0], call.arguments[1], call.arguments[2]};
}

// The budget lifted while it lives, for the one call made again past it: a slow plug-in is the
// one whose calls spend the budget, and the one the check must name.
class PastTheBudget {
 public:
  explicit PastTheBudget(CheckContext& context)
      : context_(context), end_(context.plugin().budgetEnd()) {
    context.SetBudgetEnd(std::nullopt);
  }
  ~PastTheBudget() { context_.SetBudgetEnd(end_); }
  PastTheBudget(const PastTheBudget&) = delete;
  PastTheBudget& operator=(const PastTheBudget&) = delete;

 private:
  CheckContext& context_;
  std::optional<ULONGLONG> end_;
};

// The times `call` takes made again alone, at most `limit` times until one is not slow, from a
// fresh load with the target open as the sweeps had it (none where it is not known: the budget cut
// the watch for it, and the calls were the watch's).
std::vector<std::uint64_t> MadeAgainAlone(CheckContext& context, const HandleKeyCall& call,
                                          int limit) {
  PluginSession& plugin = context.plugin();
  const TargetStandIns target =
      context.knownTargets() ? context.OpenTargetStandIn() : TargetStandIns();
  context.FreshLoad();
  std::vector<std::uint64_t> times;
  while (static_cast<int>(times.size()) < limit &&
         (times.empty() || times.back() >= SlowHandleKey)) {
    times.push_back(plugin.HandleKeys({call}).at(0).ownTime);
  }
  // What the calls sent is the other checks' to judge; only their time is this one's.
  PluginSession::Injected ignored;
  plugin.Collect(ignored);
  plugin.EndWorker();
  plugin.TakeLateKeys();
  return times;
}

}  // namespace

void CheckCallTimes(CheckContext& context) {
  CallTimes& times = context.plugin().callTimes();
  if (times.empty()) {
    return context.Skip("no check before it called the plug-in: there is no time to report");
  }
  const std::uint64_t checkTime = (GetTickCount64() - context.startedAt()) * OwnTimeUnitsPerMs;
  context.callTimes = times.Figures();
  context.Note(FiguresText(*context.callTimes) + "; its own calls took " +
               DurationText(times.total()) + " of the check's " + DurationText(checkTime));
  constexpr std::size_t HandleKey = hostkit::ExportIndex::HandleKey;
  // A copy: the calls made again are timed too.
  std::vector<TimedCall> slow = times.Slowest(HandleKey);
  std::erase_if(slow, [](const TimedCall& timed) { return timed.time < SlowHandleKey; });
  if (slow.empty()) {
    return context.Pass(
        "no HandleKey call took 100 ms or more, by when three events of a held button may be "
        "due");
  }
  const std::uint64_t slowCount = times.CountAtLeast(HandleKey, SlowHandleKey);
  const auto handleKeyCalls =
      std::ranges::find(*context.callTimes, "HandleKey", &ExportTimes::function)->calls;
  const std::string among = slowCount > 1 ? "; " + std::to_string(slowCount) + " of its " +
                                                std::to_string(handleKeyCalls) +
                                                " HandleKey calls took 100 ms or more"
                                          : "";
  bool unmade = false;
  for (std::size_t i = 0; i < slow.size(); ++i) {
    const HandleKeyCall call = AsHandleKey(slow[i].call);
    const std::string took = Describe(call) + " took " + DurationText(slow[i].time);
    // Past the budget, only the slowest, once.
    const bool pastBudget = context.BudgetSpent();
    if (pastBudget && i > 0) throw BudgetSpent(Describe(call) + " made again alone");
    std::optional<PastTheBudget> lifted;
    if (pastBudget) lifted.emplace(context);
    std::vector<std::uint64_t> again;
    try {
      try {
        again = MadeAgainAlone(context, call, pastBudget ? 1 : TimesMadeAgain);
      } catch (const BudgetSpent&) {
        // Spent on the way: the slowest is still made again once, as past the budget.
        if (pastBudget || i > 0) throw;
        const PastTheBudget past(context);
        again = MadeAgainAlone(context, call, 1);
      }
    } catch (const PluginLost& lost) {
      // A fault of the load or of the call is the other checks' to judge: here it only ends the
      // timing.
      context.Note(took + ", and could not be made again alone: " + lost.what());
      unmade = true;
      continue;
    }
    const bool slowAgain =
        std::ranges::all_of(again, [](std::uint64_t time) { return time >= SlowHandleKey; });
    std::string text = took + (slowAgain ? ", and " : " once, and ");
    for (std::size_t t = 0; t < again.size(); ++t) {
      text += (t > 0 ? ", " : "") + DurationText(again[t]);
    }
    text += " made again alone";
    if (slowAgain) return context.Warn(text + among + WhySlowMatters);
    context.Note(text + ": not slow each time, so not put down to the plug-in");
  }
  if (!unmade) context.Pass("no HandleKey call was slow each time it was made again alone" + among);
}

}  // namespace plughost
