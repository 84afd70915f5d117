// The checks of loading: the DLL loads and unloads cleanly, once and a hundred times, and the
// window it looks for once loaded.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/words/leftover_text.h"
#include "tools/plughost/checks/plugin_checks.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {
namespace {

// Samples are taken after load 10 and after load 100, so growth is judged over the last 90 cycles
// only.
constexpr int ReloadCycles = 100;
constexpr int ReloadWarmUp = 10;
// Growth over the measured cycles that counts as a leak: more than one handle in five loads, or
// 16 KiB a load.
constexpr DWORD HandleGrowthLimit = (ReloadCycles - ReloadWarmUp) / 5;
// With 90 measured cycles, this is 16 × 1024 × 90 = 1,474,560 bytes (about 1.41 MiB), and the
// handle limit above is 90 / 5 = 18.
constexpr ULONGLONG MemoryGrowthLimit = 16ULL * 1024 * (ReloadCycles - ReloadWarmUp);

// Wraps each LoaderException text this file reports, whether from loading or from unloading.
std::string Hidden(const std::string& raised) {
  return raised + " (the system's loader hid it)";
}

}  // namespace

// The session is already loaded when this runs, so the first exception read belongs to that load;
// it is read again after Unload so that an unload fault is told apart from it.
void CheckLoad(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
    return context.Fail("loading raised " + Hidden(raised));
  }
  plugin.Unload();
  if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
    return context.Fail("unloading raised " + Hidden(raised));
  }
  // This is reached only when neither load nor unload raised anything.
  context.SetSpareWorker();
  context.Pass("loaded and unloaded, DllMain succeeded, all five exports found");
}

// Lists in notes the windows the DLL was seen to look for, and notes any lookups the record could
// not hold.
void CheckTarget(CheckContext& context) {
  const TargetWindow& target = context.FindTarget();
  const std::vector<WindowLookup>& lookups = context.lookups();
  if (const std::int32_t notKept = context.lookupsNotKept(); notKept > 0) {
    context.Note("it looked for more windows than plughost's record of them holds (" +
                 std::to_string(hostkit::LookupCapacity) + "): " + std::to_string(notKept) +
                 " lookups after those were not seen, and no stand-in answers them");
  }
  // Both Default branches end the check; this one lists the lookups, and the one below covers the
  // case with none.
  if (target.source == TargetWindow::Source::Default && !lookups.empty()) {
    for (const WindowLookup& lookup : lookups) context.Note("it looks for " + lookup.Describe());
    context.Note(
        "none by a class name or a title a stand-in can have; the checks that need a "
        "target open one of Morlune's class; --target-class and --target-title name "
        "another");
    return;
  }
  if (target.source == TargetWindow::Source::Default) {
    context.Note(
        "it was not seen to look for any window (as it answered AreYouInFocus, "
        "WhatKeysDoYouWant and the host's buttons with none open); the checks that need "
        "a target open a stand-in of Morlune's class; --target-class and --target-title "
        "name another");
    return;
  }
  const std::vector<TargetWindow>& targets = context.FindTargets();
  context.Note(TargetsAccount(targets));
  // Lookups no stand-in answers by itself: any window, a class atom.
  for (const WindowLookup& lookup : lookups) {
    // A lookup counts as answered only when one target has both its class name and its title, so a
    // lookup with a different title is still noted.
    const bool opened = std::ranges::any_of(targets, [&](const TargetWindow& window) {
      return window.className == lookup.className && window.title == lookup.title;
    });
    if (!opened) context.Note("it also looks for " + lookup.Describe());
  }
}

// Each cycle is unload, check, load, check; the first exception or failed load ends the check with
// the cycle's number.
void CheckReload(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  std::string error;
  // Both samples are filled only when all 100 cycles run, because every early exit returns before
  // the comparison.
  hostkit::ResourceSample samples[2] = {};
  for (int cycle = 1; cycle <= ReloadCycles; ++cycle) {
    // With the budget spent at the top of cycle 5, the message reads "after 4 of its 100", since
    // cycle - 1 have finished.
    if (context.OutOfTime()) {
      return context.Skip("cut by the budget after " + std::to_string(cycle - 1) + " of its " +
                          std::to_string(ReloadCycles) +
                          " unloads and loads (no fault or exception in them): too few to judge "
                          "whether handles and memory keep growing; --budget widens it");
    }
    plugin.Unload(true);
    if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
      return context.Fail("unload " + std::to_string(cycle) + " raised " + Hidden(raised));
    }
    if (!plugin.Load(error)) {
      return context.Fail("load " + std::to_string(cycle) + " failed: " + error);
    }
    if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
      return context.Fail("load " + std::to_string(cycle) + " raised " + Hidden(raised));
    }
    if (cycle == ReloadWarmUp) samples[0] = plugin.SampleResources();
    if (cycle == ReloadCycles) samples[1] = plugin.SampleResources();
  }
  char evidence[192];
  // When handlesCounted is false, the value compared is an index rather than a count, and the text
  // labels it that way.
  std::snprintf(evidence, sizeof evidence,
                "%d unloads and loads: %s %lu -> %lu, private memory %.2f -> %.2f MiB (after "
                "load %d and %d)",
                ReloadCycles, samples[0].handlesCounted ? "handles" : "highest handle index",
                static_cast<unsigned long>(samples[0].handles),
                static_cast<unsigned long>(samples[1].handles),
                static_cast<double>(samples[0].privateBytes) / 1048576.0,
                static_cast<double>(samples[1].privateBytes) / 1048576.0, ReloadWarmUp,
                ReloadCycles);
  // The comparisons are strict: 40 handles after load 10 warn only above 58, and 10 MiB warns only
  // above about 11.41 MiB.
  const bool leaks = samples[1].handles > samples[0].handles + HandleGrowthLimit ||
                     samples[1].privateBytes > samples[0].privateBytes + MemoryGrowthLimit;
  context.Report(leaks ? Verdict::Warn : Verdict::Pass,
                 std::string(evidence) + (leaks ? ": they keep growing" : ""));
}

}  // namespace plughost

namespace plughost {

void CheckUnload(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  // A round of its own, so that the check alone finds something: every export as the host
  // calls them, the host's buttons pressed and released with the target open. The budget may
  // cut it: what the other checks' unloads found is reported all the same.
  const char* cut = nullptr;  // "before" or "in" its round
  if (!context.SweptWithTarget()) {
    try {
      // Throwing here leaves cut null, so the handler marks the round as cut "before" it.
      if (context.BudgetSpent()) throw BudgetSpent("its own round of calls");
      const TargetStandIns target = context.OpenTargetStandIn();
      cut = "in";
      plugin.EndWorker();
      std::string error;
      if (!plugin.Load(error)) return context.Skip("the DLL did not load: " + error);
      plugin.dll().WhatKeysDoYouWant();
      plugin.dll().AreYouInFocus();
      plugin.dll().EnumerateProgrammableFunction({0});
      plugin.HandleKeys(context.WithoutLost(EveryButtonPressed()));
      // If the budget ran out during HandleKeys without a throw, cut stays "in", yet the leftovers
      // below are still gathered and reported.
      if (!context.BudgetSpent()) cut = nullptr;
      PluginSession::Injected ignored;
      // The keys collected here are discarded; the call only takes in what the round left pending
      // before unloading.
      plugin.Collect(ignored);
      // Each leftover is tagged with the current check, so the loop below can say which check's
      // unload found it.
      for (hostkit::LeftBehind& left : plugin.UnloadAndFindLeftovers()) {
        context.leftBehind.emplace_back(context.current(), std::move(left));
      }
    } catch (const BudgetSpent&) {
      if (cut == nullptr) cut = "before";
    }
  }
  std::size_t found = 0;
  for (const auto& [check, left] : context.leftBehind) {
    // Owner changes are neither reported nor counted, so on their own they still allow the Pass
    // below.
    if (hostkit::IsOwnerChange(left.kind)) continue;
    ++found;
    const std::string where = !left.unload.empty()
                                  ? " (found " + left.unload + " in \"" + check + "\")"
                                  : " (found unloading it after \"" + check + "\")";
    // A leftover that runs plug-in code fails the check; any other kind only warns.
    context.Report(hostkit::RunsPluginCode(left.kind) ? Verdict::Fail : Verdict::Warn,
                   left.text + where);
  }
  // A cut round always ends in Skip, even when nothing was found; Pass needs the round finished
  // and nothing reported.
  if (cut != nullptr) {
    context.Skip("cut by the budget " + std::string(cut) + " its own round of calls" +
                 std::string(found == 0 ? ": nothing found left after the unloads of the checks "
                                          "before it"
                                        : "") +
                 "; --budget widens it");
  } else if (found == 0) {
    context.Pass(
        "nothing of it left after its unloads: no thread, hook, timer, window, class or handler "
        "of it, the DLL gone, and the process's settings as they were");
  }
}

}  // namespace plughost
