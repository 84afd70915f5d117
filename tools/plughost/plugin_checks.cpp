/*
 * Runs the plug-in checks, each taking a CheckContext that holds the loaded PluginSession and the
 * target window and takes verdicts through Pass, Fail, Warn and Note. The exports are called
 * through guarded calls whose GuardedResult carries any breach of the calling convention. Some
 * checks reload the plug-in with FreshLoad or Load between steps. CheckProgrammableFunctions
 * stores what it lists with SetFunctions, and CheckConfigure replays the handled HandleKey calls
 * the context already holds.
 */
#include "tools/plughost/plugin_checks.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "tools/hostkit/exception_text.h"
#include "tools/hostkit/window_closer.h"
#include "tools/plughost/function_tree.h"
#include "tools/plughost/handle_key_sweep.h"
#include "tools/plughost/host_buttons.h"
#include "tools/strings/hex.h"

namespace plughost {
namespace {

constexpr int AnswerRepeats = 10;
constexpr int ReloadCycles = 100;
constexpr int ReloadWarmUp = 10;
// Growth over the measured cycles that counts as a leak: more than one handle in five loads, or
// 16 KiB a load.
constexpr DWORD HandleGrowthLimit = (ReloadCycles - ReloadWarmUp) / 5;
// Worked: 16 KiB × 90 loads = 1,474,560 bytes.
constexpr ULONGLONG MemoryGrowthLimit = 16ULL * 1024 * (ReloadCycles - ReloadWarmUp);
// CheckConfigure replays at most this many handled calls, plus its four fixed ones.
constexpr std::size_t ConfigureProbeLimit = 64;
// The start of a description with no end, shown.
constexpr std::size_t DescriptionShown = 24;
// The descriptions listed, in bytes; beyond them a count.
constexpr std::size_t KeptDescriptionBytes = 16 * 1024;

// Pointers to zeroed buffers of the worker's.
constexpr std::uint32_t Buffer(std::uint32_t index) {
  // The flag marks the argument for the worker to replace with one of its buffers, and the index
  // picks which one, so each pointer slot below gets a buffer of its own.
  return hostkit::worker::ScratchBufferArgument | index;
}

// The first breach of the cdecl contract seen for each export.
class BreachLog {
 public:
  // Every call is counted for the pass text. map::emplace leaves an existing key alone, so only
  // the first breach per export is kept.
  void Note(const char* function, const GuardedResult& result) {
    ++calls_;
    if (!result.breach.empty()) breaches_.emplace(function, result.breach);
  }
  void Report(CheckContext& context, int exports) const {
    // One Fail per export that breached, in the map's order of export names.
    for (const auto& [function, breach] : breaches_) context.Fail(breach);
    if (breaches_.empty()) {
      context.Pass(std::to_string(exports) + " exports in " + std::to_string(calls_) +
                   " calls: arguments left to the caller; EBX, ESI, EDI, EBP, the direction "
                   "flag, the x87 stack and control word, MXCSR and the handler chain kept");
    }
  }

 private:
  int calls_ = 0;
  std::map<std::string, std::string> breaches_;
};

std::string Hidden(const std::string& raised) {
  return raised + " (the system's loader hid it)";
}

// Configure on the loaded plug-in: what it returned and which windows it showed.
struct Configured {
  GuardedResult result;
  std::vector<hostkit::ClosedWindow> windows;
};

Configured CallConfigure(PluginSession& plugin, HWND owner) {
  // The closer watches the worker's windows from here until Stop, which returns those it closed,
  // so any window Configure shows is caught and closed.
  hostkit::WindowCloser closer(plugin.WorkerProcessId());
  GuardedResult result = plugin.dll().Configure(owner);
  return {std::move(result), closer.Stop()};
}

// What `probe` does from a fresh load, with Configure first when `owner` is given. With
// `settleBefore`, only the last call is looked at, after a quiet pause that lets keys the others
// send late come and go.
std::vector<CallOutcome> FromFreshLoad(CheckContext& context,
                                       const std::vector<HandleKeyCall>& probe,
                                       std::optional<HWND> owner, bool settleBefore,
                                       std::optional<Configured>& configured) {
  // Each replay starts from a newly loaded plug-in, so state left by earlier checks cannot shape
  // the outcomes.
  context.FreshLoad();
  PluginSession& plugin = context.plugin();
  // `configured` is written only when an owner is given; otherwise it keeps what it held.
  if (owner) configured = CallConfigure(plugin, *owner);
  if (!settleBefore) return Replay(plugin, probe);
  // Needs a non-empty probe: all calls but the last are replayed with their outcomes dropped.
  Replay(plugin, {probe.begin(), probe.end() - 1});
  Settle(plugin);
  return Replay(plugin, {probe.back()});
}

}  // namespace

void CheckLoad(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  // The system loader swallows what DllMain raises, so it is asked for after the load and again
  // after the unload.
  if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
    return context.Fail("loading raised " + Hidden(raised));
  }
  plugin.Unload();
  if (const std::string raised = plugin.LoaderException(); !raised.empty()) {
    return context.Fail("unloading raised " + Hidden(raised));
  }
  context.Pass("loaded and unloaded, DllMain succeeded, all five exports found");
}

void CheckTarget(CheckContext& context) {
  const TargetWindow& target = context.target();
  const std::vector<WindowLookup>& lookups = context.lookups();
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
  context.Note(target.Account());
  // Starts at 1 because the wording "also" treats the first lookup as the one target.Account()
  // already describes.
  for (std::size_t i = 1; i < lookups.size(); ++i) {
    context.Note("it also looks for " + lookups[i].Describe());
  }
}

void CheckCallingConvention(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  BreachLog breaches;
  // Kept for the whole check, so every call below runs with a target window present.
  const hostkit::StandInWindow target = context.Target();
  breaches.Note("WhatKeysDoYouWant", plugin.dll().WhatKeysDoYouWant());
  breaches.Note("AreYouInFocus", plugin.dll().AreYouInFocus());
  // WhatKeysDoYouWant, AreYouInFocus, EnumerateProgrammableFunction and HandleKey are always
  // called; UseWhenNotInFocus makes a fifth when it is exported.
  int exports = 4;
  if (const auto unfocused = plugin.dll().UseWhenNotInFocusIfExported()) {
    breaches.Note("UseWhenNotInFocus", *unfocused);
    ++exports;
  }
  // Zero to four arguments, some pointing at worker buffers. A function that pops a fixed number
  // of them breaks the cdecl contract for at least one of these counts.
  for (const std::initializer_list<std::uint32_t> arguments :
       {std::initializer_list<std::uint32_t>{},
        {0},
        {Buffer(0), 0},
        {1, Buffer(1), 0x100},
        {0xFFFFFFFF, Buffer(2), Buffer(3), 0}}) {
    breaches.Note("EnumerateProgrammableFunction",
                  plugin.dll().EnumerateProgrammableFunction(arguments));
  }
  // Zero, all-ones and mixed bit patterns for each of the three arguments.
  for (const HandleKeyCall call : {HandleKeyCall{0, 0, 0}, HandleKeyCall{0, 0xFFFF, 3},
                                   HandleKeyCall{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
                                   HandleKeyCall{0x12345678, 0xFFFF0000, 0x00010000}}) {
    breaches.Note("HandleKey", plugin.dll().HandleKey(call.first, call.keyCode, call.keyState));
  }
  PluginSession::Injected ignored;
  // Whatever these calls injected is collected and dropped.
  plugin.Collect(ignored);
  breaches.Report(context, exports);
}

void CheckWantedKeys(CheckContext& context) {
  std::vector<std::uint32_t> masks;
  masks.reserve(AnswerRepeats);
  // Ten answers. Any one that differs from the first fails, and the first such answer is quoted
  // beside it.
  for (int i = 0; i < AnswerRepeats; ++i) {
    masks.push_back(context.plugin().dll().WhatKeysDoYouWant().value);
  }
  const auto other =
      std::find_if(masks.begin(), masks.end(), [&](std::uint32_t m) { return m != masks.front(); });
  if (other == masks.end()) {
    context.Pass(strings::Hex(masks.front(), 8) + " on all " + std::to_string(AnswerRepeats) +
                 " calls: " + GroupNames(masks.front()));
  } else {
    context.Fail("answers change from call to call: " + strings::Hex(masks.front(), 8) + ", then " +
                 strings::Hex(*other, 8));
  }
}

void CheckProgrammableFunctions(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  const std::uint32_t mask = plugin.dll().WhatKeysDoYouWant().value;
  const auto describe = [](std::uint32_t index) {
    return "EnumerateProgrammableFunction(" + std::to_string(index) + ")";
  };
  // The host's enumeration, twice, as it makes one after every WhatKeysDoYouWant; told apart by
  // their digests, listed from the first one's texts.
  std::vector<PluginSession::Described> lists[2];
  // Each enumeration stops the check at the first problem: an unreadable pointer, an unterminated
  // description, a breach, or a list with no null.
  for (std::vector<PluginSession::Described>& list : lists) {
    PluginSession::Enumeration enumeration =
        plugin.EnumerateFunctions(FunctionIndexCount, DescriptionLimit, KeptDescriptionBytes);
    list = std::move(enumeration.functions);
    // Only the last entry can be unreadable or unterminated, because the enumeration stops there.
    if (!list.empty() && !list.back().readable) {
      return context.Fail(describe(static_cast<std::uint32_t>(list.size() - 1)) + " returned " +
                          strings::Hex(list.back().pointer, 8) +
                          ", where nothing can be read: the host reads a description there");
    }
    if (!list.empty() && !list.back().ended) {
      return context.Fail(describe(static_cast<std::uint32_t>(list.size() - 1)) +
                          " returned a description with no end within " +
                          std::to_string(DescriptionLimit) + " bytes (\"" +
                          list.back().text.substr(0, DescriptionShown) + "...\")");
    }
    if (!enumeration.breach.empty()) return context.Fail(enumeration.breach);
    // Without a null, every index up to FunctionIndexCount - 1 returned a description.
    if (!enumeration.reachedNull) {
      return context.Fail("the list never ends: a description for every index from 0 to " +
                          std::to_string(FunctionIndexCount - 1) +
                          " (the host's index is 16-bit; null ends the list)");
    }
  }
  // `differs` becomes the length of the common prefix by digest. Lists of 3 and 3 with equal
  // digests give 3, which passes; lists of 3 and 2 give 2, so index 2 is quoted as null for the
  // shorter list.
  std::size_t differs = 0;
  while (differs < lists[0].size() && differs < lists[1].size() &&
         lists[0][differs].digest == lists[1][differs].digest) {
    ++differs;
  }
  if (differs < std::max(lists[0].size(), lists[1].size())) {
    const auto quoted = [&](const std::vector<PluginSession::Described>& list) {
      if (differs >= list.size()) return std::string("null");
      // Texts past the KeptDescriptionBytes budget were not kept, so they are named only as
      // "another text".
      return list[differs].kept ? "\"" + list[differs].text + "\"" : std::string("another text");
    };
    return context.Fail("a second enumeration differs: " + describe(differs) + " gave " +
                        quoted(lists[1]) + ", the first time " + quoted(lists[0]));
  }
  const std::size_t count = lists[0].size();
  std::vector<std::string> texts;
  for (const PluginSession::Described& function : lists[0]) {
    // Stops at the first entry not kept. With count 40 and 30 texts kept, `more` reads " and 10
    // more".
    if (!function.kept) break;
    texts.push_back(function.text);
  }
  const std::string more =
      texts.size() < count ? " and " + std::to_string(count - texts.size()) + " more" : "";
  context.SetFunctions(texts, count);
  if (count == 0) {
    context.Pass("none: " + describe(0) + " returned null");
  } else {
    context.Pass(std::to_string(count) +
                 (count == 1 ? " programmable function" : " programmable functions") +
                 ", the same on a second enumeration: " + FunctionTree(texts) + more);
  }
  // The MappedLettersGroup bit decides whether the host lists the functions, so a mismatch in
  // either direction is noted, not failed.
  const bool asks = (mask & MappedLettersGroup) != 0;
  if (count > 0 && !asks) {
    context.Note("it does not ask for the group of " + GroupNames(MappedLettersGroup) +
                 ", so the host never lists them");
  } else if (count == 0 && asks) {
    context.Note("it asks for the group of " + GroupNames(MappedLettersGroup) +
                 ", yet lists none for the A to F keys to be mapped to");
  }
}

namespace {

void ReportFocus(CheckContext& context, const std::vector<std::uint32_t>& with,
                 const std::vector<std::uint32_t>& without, bool canClose) {
  std::vector<std::uint32_t> all = with;
  all.insert(all.end(), without.begin(), without.end());
  // Any value above 1 fails before presence is judged. It is shown as signed, so 0xFFFFFFFF reads
  // as -1.
  const auto notAFlag = std::find_if(all.begin(), all.end(), [](std::uint32_t v) { return v > 1; });
  if (notAFlag != all.end()) {
    return context.Fail("returned " + std::to_string(static_cast<std::int32_t>(*notAFlag)) +
                        ": the host expects 0 or 1");
  }
  const auto steady = [](const std::vector<std::uint32_t>& values) {
    // Needs a non-empty vector. `without` is empty unless canClose, so the branch order below
    // reaches steady(without) and without.front() only after the !canClose branch.
    return std::equal(values.begin() + 1, values.end(), values.begin());
  };
  const std::string target = context.target().Phrase();
  // No lookups and a constant answer give a note, not a verdict.
  if (context.LooksForNoWindow() && steady(all)) {
    context.Note(std::to_string(all.front()) + " on all " + std::to_string(all.size()) +
                 " calls; it was not seen to look for any window, so there is no target whose "
                 "presence it could follow");
  } else if (!canClose) {
    context.Warn(std::to_string(with.front()) + " with " + target +
                 "; not tried without one, since one is open on this desktop");
  } else if (steady(with) && steady(without) && with.front() == 1 && without.front() == 0) {
    context.Pass("1 with " + target + ", 0 without");
  } else {
    context.Warn(std::to_string(with.front()) + " with " + target + ", " +
                 std::to_string(without.front()) +
                 " without: it does not follow the target's presence (what \"in focus\" means "
                 "is the plug-in's own)");
  }
}

// UseWhenNotInFocus's answers, asked beside AreYouInFocus's: nonzero or not, which the host may
// read once, so it must not change.
void ReportUnfocused(CheckContext& context, const std::vector<std::uint32_t>& answers) {
  // Only zero against nonzero counts, so answers of 1 and 2 are the same answer.
  const auto other = std::find_if(answers.begin(), answers.end(), [&](std::uint32_t v) {
    return (v != 0) != (answers.front() != 0);
  });
  if (other != answers.end()) {
    context.Fail("UseWhenNotInFocus changes from call to call: " +
                 std::to_string(static_cast<std::int32_t>(answers.front())) + ", then " +
                 std::to_string(static_cast<std::int32_t>(*other)));
  } else {
    context.Note("UseWhenNotInFocus " + std::to_string(static_cast<std::int32_t>(answers.front())) +
                 " on all " + std::to_string(answers.size()) +
                 " calls: the host sends it its keys " +
                 (answers.front() != 0 ? "even when it is not in focus" : "only while in focus"));
  }
}

}  // namespace

void CheckFocus(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  std::vector<std::uint32_t> with;
  std::vector<std::uint32_t> without;
  std::vector<std::uint32_t> unfocused;
  bool exported = true;
  // Three AreYouInFocus calls per round. UseWhenNotInFocus is asked beside each one until it first
  // proves absent, after which `exported` stays false.
  const auto ask = [&](std::vector<std::uint32_t>& answers) {
    for (int i = 0; i < 3; ++i) {
      answers.push_back(plugin.dll().AreYouInFocus().value);
      if (!exported) continue;
      const auto answer = plugin.dll().UseWhenNotInFocusIfExported();
      exported = answer.has_value();
      if (answer) unfocused.push_back(answer->value);
    }
  };
  {
    const hostkit::StandInWindow target = context.Target();
    ask(with);
  }
  const bool canClose = !context.TargetPresent();
  if (canClose) ask(without);
  ReportFocus(context, with, without, canClose);
  if (!unfocused.empty()) ReportUnfocused(context, unfocused);
}

void CheckConfigure(CheckContext& context) {
  // What HandleKey does from a fresh load, before and after Configure: the handled calls of the
  // sweep and a few that were not; calls that crashed or hung were reported where they did.
  const std::vector<HandleKeyCall>& handled = context.HandledWithTarget();
  // The first handled calls of the sweep, at most ConfigureProbeLimit of them.
  std::vector<HandleKeyCall> probe(
      handled.begin(),
      handled.begin() + static_cast<std::ptrdiff_t>(std::min(handled.size(), ConfigureProbeLimit)));
  // Four unhandled calls with key state 1 are added to the probe.
  for (std::uint32_t keyCode : {0u, 7u, 28u, 100u}) probe.push_back({0, keyCode, 1});
  probe = context.WithoutLost(std::move(probe));
  const hostkit::StandInWindow target = context.Target();
  const hostkit::StandInWindow host("Remote Wonder host stand-in", "PlughostHostWindow");

  std::optional<Configured> configured;
  const std::vector<CallOutcome> before =
      FromFreshLoad(context, probe, std::nullopt, false, configured);
  // Only this call has an owner, so `configured` is set here, and the dereference below relies on
  // it.
  const std::vector<CallOutcome> after =
      FromFreshLoad(context, probe, host.handle(), false, configured);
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
  const std::string evidence =
      "returned " + std::to_string(static_cast<std::int32_t>(result.value)) + "; " + shown;
  // `after` is indexed by `before`'s positions because both replay the same probe.
  std::size_t differs = 0;
  while (differs < before.size() && before[differs] == after[differs]) ++differs;
  if (differs < before.size()) {
    // Confirmed only when the one call differs again once the late keys of the calls before it
    // have settled: those are no effect of Configure's.
    const std::vector<HandleKeyCall> upTo(probe.begin(),
                                          probe.begin() + static_cast<std::ptrdiff_t>(differs) + 1);
    std::optional<Configured> ignored;
    const CallOutcome settledBefore =
        FromFreshLoad(context, upTo, std::nullopt, true, ignored).back();
    const CallOutcome settledAfter =
        FromFreshLoad(context, upTo, host.handle(), true, ignored).back();
    // When the settled outcomes agree, the difference came from late keys, and it is dismissed by
    // pushing `differs` to the end.
    if (settledBefore == settledAfter) differs = before.size();
  }
  // Precedence: a breach fails; then more than one window, or a confirmed HandleKey difference,
  // warns; otherwise the check passes.
  if (!result.breach.empty()) {
    context.Fail(result.breach);
  } else if (windows.size() > 1) {
    context.Warn(evidence + ": the host expects at most one");
  } else if (differs < before.size()) {
    context.Warn(evidence + "; afterwards " + Describe(probe[differs]) + " gave " +
                 std::to_string(after[differs].handled) + " " + after[differs].trace +
                 ", from a fresh load " + std::to_string(before[differs].handled) + " " +
                 before[differs].trace);
  } else {
    context.Pass(evidence + "; HandleKey behaves the same after it (" +
                 std::to_string(probe.size()) + " calls compared)");
  }
}

void CheckReload(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  std::string error;
  hostkit::ResourceSample samples[2] = {};
  // Each cycle unloads and then loads. Samples are taken after load 10 and after load 100, so the
  // warm-up loads stay out of the growth.
  for (int cycle = 1; cycle <= ReloadCycles; ++cycle) {
    plugin.Unload();
    // Checked after each step, so the failure names both the cycle and the step.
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
  std::snprintf(evidence, sizeof evidence,
                "%d unloads and loads: %s %lu -> %lu, private memory %.2f -> %.2f MiB (after "
                "load %d and %d)",
                ReloadCycles, samples[0].handlesCounted ? "handles" : "highest handle index",
                static_cast<unsigned long>(samples[0].handles),
                static_cast<unsigned long>(samples[1].handles),
                static_cast<double>(samples[0].privateBytes) / 1048576.0,
                static_cast<double>(samples[1].privateBytes) / 1048576.0, ReloadWarmUp,
                ReloadCycles);
  // Either kind of growth warns. Worked: from 120 handles, 138 passes and 139 warns (limit 120 +
  // 18).
  const bool leaks = samples[1].handles > samples[0].handles + HandleGrowthLimit ||
                     samples[1].privateBytes > samples[0].privateBytes + MemoryGrowthLimit;
  context.Report(leaks ? Verdict::Warn : Verdict::Pass,
                 std::string(evidence) + (leaks ? ": they keep growing" : ""));
}

}  // namespace plughost
