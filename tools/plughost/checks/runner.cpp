#include "tools/plughost/checks/runner.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/worker/plugin_library.h"
#include "tools/plughost/checks/budget_share.h"
#include "tools/plughost/checks/context.h"
#include "tools/plughost/checks/file_checks.h"
#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/checks/registry.h"
#include "tools/plughost/checks/skip_reason.h"
#include "tools/plughost/reports/sha256.h"
#include "tools/plughost/session/late_keys_text.h"

namespace plughost {
namespace {

// How long keys may come after a call that sent them late, beyond the delay first seen, and the
// longest wait for them; how many calls are tried as their cause; the quiet that ends them.
constexpr DWORD LateMarginMs = 500;
constexpr DWORD LateWaitLimitMs = 5000;
constexpr std::size_t LateSuspects = 4;
constexpr DWORD LateQuietMs = 300;
constexpr DWORD LatePollMs = 50;

std::vector<std::uint8_t> HeldAfter(const std::vector<keytrace::KeyEvent>& events) {
  keytrace::HeldKeys held;
  held.Apply(events);
  return held.Down();
}

Verdict LateVerdict(const std::vector<keytrace::KeyEvent>& events) {
  return HeldAfter(events).empty() ? Verdict::Warn : Verdict::Fail;
}

std::atomic<bool> interrupted{false};

std::string OwnFailureText(const std::exception& failure) {
  const bool memory = dynamic_cast<const std::bad_alloc*>(&failure) != nullptr;
  return std::string("plughost's own failure, not the plug-in's: ") +
         (memory ? "out of memory" : failure.what()) + "; the check is unfinished";
}

// Only a check that calls the plug-in costs time worth a budget; the rest read the file.
bool CallsThePlugin(Needs needs) {
  return needs == Needs::Loading || needs == Needs::Loaded || needs == Needs::Target;
}

std::string SecondsText(ULONGLONG ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
  return text;
}

constexpr const char* Widen = "; --budget widens it";

constexpr const char* LoadedDll = "the DLL loaded";

std::string LeftDownNote(const std::vector<keytrace::KeyEvent>& events) {
  const std::vector<std::uint8_t> held = HeldAfter(events);
  if (held.empty()) return {};
  return "; they " + LeftDownText(held);
}

class Runner {
 public:
  Runner(const CommandLine& commandLine, const std::string& path, std::uint32_t seed)
      : context_(commandLine, path, seed) {}

  PluginReport Run(const std::function<bool(const std::string&)>& selected,
                   const std::function<void(const std::string&, const Finding&)>& shown) {
    PluginReport report;
    report.path = context_.plugin().path();
    report.name = FileName(report.path);
    std::ifstream file(report.path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    report.size = bytes.size();
    report.sha256 = Sha256Hex(bytes);
    const std::optional<std::uint32_t> budget = context_.options().check.budgetSeconds;
    const ULONGLONG end = GetTickCount64() + (budget ? *budget * 1000ULL : 0);
    if (budget) context_.SetBudgetEnd(end);
    unsigned sharesLeft = 0;
    for (const CheckEntry& entry : CheckRegistry()) {
      if (selected(entry.name)) sharesLeft += entry.budgetShare;
    }
    for (const CheckEntry& entry : CheckRegistry()) {
      if (!selected(entry.name)) continue;
      const ULONGLONG start = GetTickCount64();
      // Time a check did not use goes to those after it.
      std::optional<ULONGLONG> deadline;
      if (budget && entry.budgetShare > 0) {
        deadline =
            start + ShareOfBudgetMs(end > start ? end - start : 0, entry.budgetShare, sharesLeft);
      }
      sharesLeft -= entry.budgetShare;
      context_.SetDeadline(deadline);
      CheckRecord record{entry.name, {}, 0};
      if (ChecksInterrupted()) {
        record.findings.push_back({Verdict::Skip, "not run: the run was interrupted"});
      } else if (CallsThePlugin(entry.needs) && context_.BudgetSpent()) {
        const std::string where = spentIn_.empty() ? "before it" : "in \"" + spentIn_ + "\"";
        record.findings.push_back({Verdict::Skip, "cut by the budget before it began: the " +
                                                      std::to_string(budget.value_or(0)) +
                                                      " s ran out " + where + "; not run" + Widen});
      } else {
        record.findings = RunOne(entry, start);
        GatherLeftBehind(entry.name);
        if (spentIn_.empty() && context_.BudgetSpent()) spentIn_ = entry.name;
      }
      record.durationMs = static_cast<double>(GetTickCount64() - start);
      for (const Finding& finding : record.findings) shown(entry.name, finding);
      const bool failed = std::ranges::any_of(
          record.findings, [](const Finding& finding) { return finding.verdict == Verdict::Fail; });
      if (failed && entry.needs == Needs::Nothing) notDll_.SaidIn(entry.name);
      if (failed && entry.run == &CheckExports) exportsFailedIn_ = entry.name;
      report.checks.push_back(std::move(record));
    }
    context_.plugin().EndWorker();
    if (const auto& targets = context_.knownTargets(); targets && !targets->empty()) {
      report.target = targets->front();
      report.targets = *targets;
    }
    report.messages = context_.messages.examples();
    report.functions = context_.knownFunctions();
    report.callTimes = context_.CallTimeFigures();
    const PluginSession::HeldBack held = context_.plugin().heldBack();
    using enum hostkit::EffectKind;
    const auto effects = [&](hostkit::EffectKind kind) {
      return held.effects[static_cast<std::uint32_t>(kind)];
    };
    report.heldBack = {
        held.messages,          effects(MouseInput), effects(CursorMove) + effects(CursorClip),
        effects(RegistryWrite), effects(FileWrite),  effects(ProgramStart)};
    return report;
  }

 private:
  std::vector<Finding> RunOne(const CheckEntry& entry, ULONGLONG start) {
    context_.Begin(entry.name);
    if (const auto why = WhyNot(entry.needs)) return {{Verdict::Skip, *why}};
    bool loading = false;
    try {
      // Found before the load, since it takes loads of its own.
      if (entry.needs == Needs::Loaded || entry.needs == Needs::Target) context_.FindTarget();
      if (entry.needs == Needs::Target && context_.targetLoadError()) {
        return {{Verdict::Skip, NotLoaded(entry.name, *context_.targetLoadError())}};
      }
      if (entry.needs == Needs::Loading || entry.needs == Needs::Loaded) {
        loading = true;
        context_.plugin().EndWorker();
        std::string error;
        if (!context_.plugin().Load(error)) {
          const std::string raised = context_.plugin().LoaderException();
          if (!raised.empty()) error += "; while loading it raised " + raised;
          if (entry.needs == Needs::Loaded) return {{Verdict::Skip, NotLoaded(entry.name, error)}};
          return {{Verdict::Fail, LoadFailure(entry.name, error, raised.empty())}};
        }
        loading = false;
      }
      entry.run(context_);
      ReportLateKeys();
    } catch (const BudgetSpent& cut) {
      // What it found stands; a PASS would speak for the rest too.
      std::vector<Finding> findings = context_.TakeFindings();
      std::erase_if(findings,
                    [](const Finding& finding) { return finding.verdict == Verdict::Pass; });
      findings.push_back(
          {Verdict::Skip, "cut by the budget after " + SecondsText(GetTickCount64() - start) +
                              " of it, before " + cut.what() + ": the rest not run" + Widen});
      // Keys still pending are this check's, cut with it: not the unload's to report.
      context_.plugin().TakeLateKeys();
      return findings;
    } catch (const PluginLost& lost) {
      std::string evidence = lost.what();
      if (!lost.released.empty()) {
        evidence += "; it " + LeftDownText(lost.released);
      }
      if (loading && entry.needs == Needs::Loaded) {
        return {{Verdict::Skip, NotLoaded(entry.name, evidence)}};
      }
      if (loading) {
        SetNotLoaded(lost.what());
        notLoaded_.SaidIn(entry.name);
      }
      context_.Fail(evidence);
      if (lost.call) context_.lostIn.push_back(*lost.call);
      context_.plugin().TakeLateKeys();
    } catch (const std::exception& own) {
      // plughost's own failure: this check is unfinished, the plug-in not at fault. The worker
      // may be mid-request; the next check starts another.
      context_.Report(Verdict::Error, OwnFailureText(own));
      context_.plugin().EndWorker();
      context_.plugin().TakeLateKeys();
    }
    std::vector<Finding> findings = context_.TakeFindings();
    if (findings.empty()) findings.push_back({Verdict::Pass, "nothing to report"});
    return findings;
  }

  // Each check's last worker is unloaded and ended here, so that what it left is put down to it.
  void GatherLeftBehind(const std::string& check) {
    PluginSession& plugin = context_.plugin();
    try {
      // A spare worker has unloaded the plug-in, and looked, already; the target is found in it.
      if (!context_.spareWorker()) plugin.EndWorker();
    } catch (const std::exception&) {
      // Ending is all that was asked for.
    }
    for (hostkit::LeftBehind& left : plugin.TakeLeftBehind()) {
      context_.leftBehind.emplace_back(check, std::move(left));
    }
  }

  std::optional<std::string> WhyNot(Needs needs) {
    if (needs == Needs::Nothing) return std::nullopt;
    const pe_image::PeImage* image = context_.image();
    if (image == nullptr || !image->isDll || image->machine != pe_image::MachineI386 ||
        !image->isPe32) {
      return notDll_.For(context_.current(), "a 32-bit Windows DLL");
    }
    if (needs != Needs::Dll && context_.notLoaded) {
      return notLoaded_.For(context_.current(), LoadedDll);
    }
    return std::nullopt;
  }

  void SetNotLoaded(const std::string& why) {
    context_.notLoaded = why;
    notLoaded_.Set("the DLL did not load: " + why);
  }

  // The SKIP of `check`, which needed the DLL loaded: why it did not load, the first time.
  std::string NotLoaded(const std::string& check, const std::string& why) {
    SetNotLoaded(why);
    return notLoaded_.For(check, LoadedDll);
  }

  // The FAIL of the check of loading: the system's reason; where the loader took the DLL and
  // only its exports were not found, the check of the exports has said which and how to fix it.
  std::string LoadFailure(const std::string& check, const std::string& error, bool noException) {
    SetNotLoaded(error);
    notLoaded_.SaidIn(check);
    if (exportsFailedIn_ && noException && error != NoHookMessage &&
        !error.starts_with(hostkit::LoadFailedPrefix) && context_.image() != nullptr) {
      if (auto refusal = ExportsRefusal(*context_.image(), *exportsFailedIn_)) return *refusal;
    }
    return error;
  }

  // Keys that came while no call was running, or from a thread an earlier call started: a WARN,
  // a FAIL when one was left down. The worker's log names the call that started the thread; for
  // keys it does not know, the call that sends them is found by trying the calls handled before
  // they came one by one, each from a fresh load and followed by a quiet wait, and named only
  // once seen to send them. Reported once for the plug-in.
  void ReportLateKeys() {
    PluginSession& plugin = context_.plugin();
    if (!lateReported_) {
      // Keys on their way still, the rest of what a thread sent, go with the first.
      PluginSession::Injected pending;
      plugin.Collect(pending);
    }
    const auto late = plugin.TakeLateKeys();
    if (!late || lateReported_) return;
    lateReported_ = true;
    // A message posted late types into nothing: its cause is worth knowing, no fault.
    if (late->events.empty()) {
      context_.Note(LateMessagesText(*late));
      return;
    }
    const std::string messages =
        late->messages.empty() ? std::string() : "; " + LateMessagesText(*late);
    if (const auto& startedBy = late->startedBy) {
      if (startedBy->handleKey) context_.lateSenders.push_back(*startedBy->handleKey);
      const std::string text = StartedThreadText(startedBy->call, late->events,
                                                 startedBy->msAfterReturn, startedBy->by) +
                               LeftDownNote(late->events) + messages;
      // The host's thread runs a timer or window of the plug-in's between events by design:
      // worth knowing, a fault only where it leaves a key down.
      if (startedBy->by != hostkit::KeyOrigin::StartedThread && HeldAfter(late->events).empty()) {
        context_.Note(text);
        return;
      }
      context_.Report(LateVerdict(late->events), text);
      return;
    }
    std::size_t tried = 0;
    bool cut = false;
    for (const PluginSession::Returned& suspect : late->handledBefore) {
      if (++tried > LateSuspects) break;
      const DWORD wait =
          std::min<DWORD>(late->arrivedAt - suspect.at + LateMarginMs, LateWaitLimitMs);
      std::optional<PluginSession::LateKeys> found;
      try {
        found = SendsLate(suspect.call, wait);
      } catch (const BudgetSpent&) {
        cut = true;
        break;
      }
      if (found) {
        context_.lateSenders.push_back(suspect.call);
        context_.Report(LateVerdict(found->events),
                        keytrace::FormatTrace(found->events) + " came " +
                            std::to_string(found->msAfterReturn) + " ms after " +
                            Describe(suspect.call) + " returned, outside any call" +
                            LeftDownNote(found->events));
        return;
      }
    }
    std::string when = late->duringOtherCall
                           ? " came while other calls ran, and none sent them again when made "
                             "once more"
                           : " came while no call was running";
    if (!late->duringOtherCall && !late->lastCall.empty()) {
      when +=
          " (" + std::to_string(late->msAfterReturn) + " ms after " + late->lastCall + " returned)";
    }
    const std::string search = cut ? "; the budget cut the search for the call that sent them"
                                   : "; no single call was found to send them";
    context_.Report(LateVerdict(late->events), keytrace::FormatTrace(late->events) + when + search +
                                                   LeftDownNote(late->events));
  }

  // The keys `call` sends after it returns, made alone from a fresh load with the target open:
  // all that come until a quiet pause, once the first has come within `waitMs`.
  std::optional<PluginSession::LateKeys> SendsLate(const HandleKeyCall& call, DWORD waitMs) {
    PluginSession& plugin = context_.plugin();
    const TargetStandIns target = context_.OpenTargetStandIn();
    context_.FreshLoad();
    // Keys still on their way from the worker before this one, which sent them late too, are not
    // this call's.
    Settle(plugin);
    plugin.TakeLateKeys();
    plugin.HandleKeys({call});
    // The wait is bounded by the budget too: keys that come after it go unblamed.
    if (const auto end = plugin.budgetEnd()) {
      const ULONGLONG now = GetTickCount64();
      waitMs = static_cast<DWORD>(std::min<ULONGLONG>(waitMs, *end > now ? *end - now : 0));
    }
    PluginSession::Injected injected;
    plugin.Collect(injected);
    std::optional<PluginSession::LateKeys> found;
    DWORD lastNews = GetTickCount();
    // What the first sync already took in counts too: on a slow machine it may take that long.
    for (bool first = true;; first = false) {
      if (!first) {
        const DWORD now = GetTickCount();
        if (found ? now - lastNews >= LateQuietMs : now - lastNews >= waitMs) break;
        Sleep(LatePollMs);
        plugin.Collect(injected);
      }
      if (injected.late.events.empty()) continue;
      lastNews = GetTickCount();
      if (!found) {
        found = injected.late;
      } else {
        found->events.insert(found->events.end(), injected.late.events.begin(),
                             injected.late.events.end());
      }
    }
    plugin.TakeLateKeys();
    plugin.EndWorker();
    return found;
  }

  CheckContext context_;
  // The check during which the budget ran out.
  std::string spentIn_;
  SkipReason notDll_{"the file is not a 32-bit Windows DLL"};
  SkipReason notLoaded_;
  std::optional<std::string> exportsFailedIn_;
  bool lateReported_ = false;
};

}  // namespace

void InterruptChecks() {
  interrupted = true;
}

bool ChecksInterrupted() {
  return interrupted;
}

PluginReport RunChecks(const CommandLine& commandLine, const std::string& path, std::uint32_t seed,
                       const std::function<bool(const std::string& check)>& selected,
                       const std::function<void(const std::string& check, const Finding&)>& shown) {
  try {
    Runner runner(commandLine, path, seed);
    return runner.Run(selected, shown);
  } catch (const std::exception& own) {
    // Not even the run's frame could be set up: the plug-in gets a report all the same, and the
    // run goes on with the next.
    PluginReport report;
    report.path = path;
    report.name = FileName(path);
    const Finding finding{Verdict::Error, OwnFailureText(own)};
    shown("plughost", finding);
    report.checks.push_back({"plughost", {finding}, 0});
    return report;
  }
}

}  // namespace plughost
