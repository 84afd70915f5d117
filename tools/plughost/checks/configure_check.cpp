// The Configure check: what Configure shows, and what it changes in HandleKey.

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/supervisor/window_closer.h"
#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/checks/plugin_checks.h"

namespace plughost {
namespace {

constexpr std::size_t ConfigureProbeLimit = 64;

// Configure on the loaded plug-in, given the worker's stand-in for the host's window: what it
// returned, which windows it showed, and what it did to its owner.
struct Configured {
  GuardedResult result;
  std::vector<hostkit::ClosedWindow> windows;
  std::vector<hostkit::LeftBehind> ownerChanges;
};

Configured CallConfigure(PluginSession& plugin) {
  hostkit::WindowCloser closer(plugin.WorkerProcessId());
  PluginSession::Configured configured = plugin.ConfigureWithOwner();
  return {std::move(configured.result), closer.Stop(), std::move(configured.ownerChanges)};
}

// A host whose window is gone or left disabled cannot go on; the rest it survives.
bool Breaks(hostkit::LeftoverKind kind) {
  return kind == hostkit::LeftoverKind::OwnerDestroyed ||
         kind == hostkit::LeftoverKind::OwnerDisabled;
}

// What `probe` does from a fresh load, with Configure first when asked. With
// `settleBefore`, only the last call is looked at, after a quiet pause that lets keys the others
// send late come and go.
std::vector<CallOutcome> FromFreshLoad(CheckContext& context,
                                       const std::vector<HandleKeyCall>& probe, bool configure,
                                       bool settleBefore, std::optional<Configured>& configured) {
  context.FreshLoad();
  PluginSession& plugin = context.plugin();
  if (configure) configured = CallConfigure(plugin);
  if (!settleBefore) return Replay(plugin, probe);
  Replay(plugin, {probe.begin(), probe.end() - 1});
  Settle(plugin);
  return Replay(plugin, {probe.back()});
}

}  // namespace

void CheckConfigure(CheckContext& context) {
  // What HandleKey does from a fresh load, before and after Configure: the handled calls of the
  // sweep and a few that were not; calls that crashed or hung were reported where they did.
  const std::vector<HandleKeyCall>& handled = context.HandledWithTarget().handled;
  std::vector<HandleKeyCall> probe(
      handled.begin(),
      handled.begin() + static_cast<std::ptrdiff_t>(std::min(handled.size(), ConfigureProbeLimit)));
  for (std::uint32_t keyCode : {0u, 7u, 28u, 100u}) probe.push_back({0, keyCode, 1});
  probe = context.WithoutLost(std::move(probe));
  const TargetStandIns target = context.OpenTargetStandIn();

  // Each of the two runs compared gets half of what the check's share leaves, and the second
  // only the calls the first made.
  const std::size_t asked = probe.size();
  const std::optional<ULONGLONG> deadline = context.deadline();
  if (deadline) {
    const ULONGLONG now = GetTickCount64();
    context.plugin().SetDeadline(now + (*deadline > now ? (*deadline - now) / 2 : 0));
  }
  std::optional<Configured> configured;
  const std::vector<CallOutcome> before = FromFreshLoad(context, probe, false, false, configured);
  context.plugin().SetDeadline(deadline);
  probe.resize(before.size());
  const std::vector<CallOutcome> after = FromFreshLoad(context, probe, true, false, configured);
  const std::size_t compared = std::min(before.size(), after.size());
  const GuardedResult& result = configured->result;
  const std::vector<hostkit::ClosedWindow>& windows = configured->windows;

  std::string shown = "showed no window";
  if (!windows.empty()) {
    shown = "showed " + std::to_string(windows.size()) +
            (windows.size() == 1 ? " window" : " windows") + " (";
    for (std::size_t i = 0; i < windows.size(); ++i) {
      shown += (i > 0 ? ", " : "") + windows[i].className + " \"" + windows[i].title + "\"";
    }
    shown += "), closed by plughost";
  }
  // What it returned is nobody's business: the host ignores it, and many declare it with none.
  const std::string evidence = shown;
  std::size_t differs = 0;
  while (differs < compared && before[differs] == after[differs]) ++differs;
  bool unconfirmed = false;
  if (differs < compared) {
    // Confirmed only when the one call differs again once the late keys of the calls before it
    // have settled: those are no effect of Configure's.
    const std::vector<HandleKeyCall> upTo(probe.begin(),
                                          probe.begin() + static_cast<std::ptrdiff_t>(differs) + 1);
    std::optional<Configured> ignored;
    const std::vector<CallOutcome> settledBefore =
        FromFreshLoad(context, upTo, false, true, ignored);
    const std::vector<CallOutcome> settledAfter = FromFreshLoad(context, upTo, true, true, ignored);
    unconfirmed = settledBefore.empty() || settledAfter.empty();
    if (!unconfirmed && settledBefore.back() == settledAfter.back()) differs = compared;
  }
  const std::string differed =
      differs < compared ? "afterwards " + Describe(probe[differs]) + " gave " +
                               std::to_string(after[differs].handled) + " " + after[differs].trace +
                               ", from a fresh load " + std::to_string(before[differs].handled) +
                               " " + before[differs].trace
                         : std::string();
  if (compared < asked) {
    context.Note("cut by the budget after comparing " + std::to_string(compared) + " of its " +
                 std::to_string(asked) +
                 " HandleKey calls from a fresh load and after Configure; --budget widens it");
  }
  for (const hostkit::LeftBehind& change : configured->ownerChanges) {
    context.Report(Breaks(change.kind) ? Verdict::Fail : Verdict::Warn, change.text);
  }
  if (!result.breach.empty()) {
    context.Fail(result.breach);
  } else if (windows.size() > 1) {
    context.Warn(evidence + ": the host expects at most one");
  } else if (differs < compared && unconfirmed) {
    context.Skip(evidence + "; " + differed +
                 "; cut by the budget before it was made again after a quiet pause, which tells "
                 "an effect of Configure from keys sent late");
  } else if (differs < compared) {
    context.Warn(evidence + "; " + differed);
  } else if (configured->ownerChanges.empty()) {
    context.Pass(evidence + "; its owner window as it was" +
                 (compared == 0 ? std::string()
                                : "; HandleKey behaves the same after it (" +
                                      std::to_string(compared) + " calls compared)"));
  }
}

}  // namespace plughost
