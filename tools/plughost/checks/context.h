#pragma once

// What one check of plughost check works with: the plug-in in its session, the options, the
// file read once, what earlier checks found, and the findings it reports.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/pe_image/pe_image.h"
#include "tools/plughost/checks/message_record.h"
#include "tools/plughost/command_line.h"
#include "tools/plughost/host/target_window.h"
#include "tools/plughost/reports/check_report.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {

struct SweepResult {
  std::vector<HandleKeyCall> handled;
  bool hostCovered = false;
};

class CheckContext {
 public:
  CheckContext(const CommandLine& commandLine, const std::string& path, std::uint32_t seed);

  [[nodiscard]] const CommandLine& options() const { return commandLine_; }
  // When the check of the plug-in started (GetTickCount64).
  [[nodiscard]] ULONGLONG startedAt() const { return startedAt_; }
  [[nodiscard]] std::uint32_t seed() const { return seed_; }
  PluginSession& plugin() { return plugin_; }

  // The check running and its findings so far.
  void Begin(const std::string& check);
  [[nodiscard]] const std::string& current() const { return current_; }
  void Report(Verdict verdict, const std::string& evidence);
  void Pass(const std::string& evidence) { Report(Verdict::Pass, evidence); }
  void Warn(const std::string& evidence) { Report(Verdict::Warn, evidence); }
  void Fail(const std::string& evidence) { Report(Verdict::Fail, evidence); }
  void Note(const std::string& evidence) { Report(Verdict::Note, evidence); }
  void Skip(const std::string& evidence) { Report(Verdict::Skip, evidence); }
  std::vector<Finding> TakeFindings();

  // The end of the running check's share of the time budget, on plughost's own clock
  // (GetTickCount64); none for a check without a share, or a run without a budget. The worker
  // ends a run of calls once it has passed.
  void SetDeadline(std::optional<ULONGLONG> deadline);
  [[nodiscard]] std::optional<ULONGLONG> deadline() const { return deadline_; }
  // The end of the whole budget: past it no call or load is started (PluginSession throws
  // BudgetSpent), and a check's run of calls with no share ends there.
  void SetBudgetEnd(std::optional<ULONGLONG> end) { plugin_.SetBudgetEnd(end); }
  [[nodiscard]] bool BudgetSpent() const { return plugin_.BudgetSpent(); }
  // The check's share, or the whole budget, is spent, or the run was interrupted.
  [[nodiscard]] bool OutOfTime() const;

  // The file's headers; null, with imageError() saying why, when it is no PE image.
  [[nodiscard]] const pe_image::PeImage* image() const { return image_ ? &*image_ : nullptr; }
  [[nodiscard]] const std::string& imageError() const { return imageError_; }

  // The HandleKey calls the plug-in acts on with the target open: the sweep's, or those of a
  // sweep made quietly for the asking when that check did not run; and whether it reached all
  // the host's buttons before the budget ended it.
  const SweepResult& HandledWithTarget();
  void SetHandledWithTarget(SweepResult handled) { handled_ = std::move(handled); }
  // The sweep with the target open has run: its unloads were looked at.
  [[nodiscard]] bool SweptWithTarget() const { return handled_.has_value(); }
  // Why a load of a check before failed, where one did: there is nothing to call.
  std::optional<std::string> notLoaded;
  // How many programmable functions it lists, as the host enumerates them: that check's count, or
  // an enumeration's made for the asking in the loaded plug-in when it did not run. And the
  // descriptions of the first of them, those the check listed.
  std::uint32_t FunctionCount();
  void SetFunctions(std::vector<std::string> listed, std::size_t count) {
    functions_ = std::move(listed);
    functionCount_ = static_cast<std::uint32_t>(count);
  }
  void SetFunctionCount(std::uint32_t count) { functionCount_ = count; }
  [[nodiscard]] const std::optional<std::vector<std::string>>& knownFunctions() const {
    return functions_;
  }
  // How many of them the host sends presses of, with `custom` set: none unless the plug-in asks
  // for that group.
  std::uint32_t MappedFunctions();
  // Calls that crashed, hung or ended a worker: reported once, by the check that made them.
  std::vector<HandleKeyCall> lostIn;
  // Calls a sweep found at fault (a breach, a bad result, a key stuck after their release):
  // the exploration leaves their buttons out, so that each fault is reported once.
  std::vector<HandleKeyCall> faulty;
  // `call` reads, in its key code and state, as one of `lostIn` or `faulty`.
  [[nodiscard]] bool Reported(const HandleKeyCall& call) const;
  // `calls` without those with the key code and state (their low halves) of one of `lostIn`,
  // whatever their first argument: a later check would only find the same fault again.
  [[nodiscard]] std::vector<HandleKeyCall> WithoutLost(std::vector<HandleKeyCall> calls) const;
  // `call` reads, in its key code and state, as one of `lostIn`.
  [[nodiscard]] bool LostAWorker(const HandleKeyCall& call) const;
  // What the plug-in left behind at the unloads of each check so far, with the check's name.
  std::vector<std::pair<std::string, hostkit::LeftBehind>> leftBehind;
  // Calls seen to send keys after they returned.
  std::vector<HandleKeyCall> lateSenders;
  // What its HandleKey calls posted or sent to windows in the sweeps.
  MessageRecord messages;
  // The calls the sweeps made, and those they would have made had the budget not cut them.
  std::size_t sweepCallsMade = 0;
  std::size_t sweepCallsPlanned = 0;
  // The plug-in's own time in its calls, export by export, as the check of call times gave it.
  std::optional<std::vector<ExportTimes>> callTimes;
  // Those, or the figures of every call made where that check did not run.
  std::vector<ExportTimes> CallTimeFigures();

  // The window the plug-in looks for, or the command line names: found once, by watching a fresh
  // load in a worker of its own (the spare one, if set) with no window open, as it answers
  // AreYouInFocus, WhatKeysDoYouWant and every button of the host pressed and released.
  const TargetWindow& FindTarget();
  // Every window it looks for, the target first (FindTarget's): it may look for a second one
  // once it finds the first, and post its messages there.
  const std::vector<TargetWindow>& FindTargets();
  // The budget ended the watch for its target: what it looks for is not known (FindTarget then
  // throws BudgetSpent).
  [[nodiscard]] bool targetSearchCut() const { return targetSearchCut_; }
  // Why the plug-in did not load to be watched for its target, if it did not.
  [[nodiscard]] const std::optional<std::string>& targetLoadError() const {
    return targetLoadError_;
  }
  // The targets, if they are known yet.
  [[nodiscard]] const std::optional<std::vector<TargetWindow>>& knownTargets() const {
    return targets_;
  }
  // It was seen to look for no window at all, and none was named: there is no target whose
  // presence could matter.
  bool LooksForNoWindow();
  // Every window it was seen to look for then.
  const std::vector<WindowLookup>& lookups();
  // Windows it looked for once plughost's record of its lookups was full.
  std::int32_t lookupsNotKept() {
    FindTarget();
    return lookupsNotKept_;
  }
  // Stand-ins for those windows, open while it lives.
  TargetStandIns OpenTargetStandIn();
  // A window such as one of the targets is open on this desktop.
  bool TargetPresent();

  // Ends the worker and loads the plug-in afresh in a new one; throws PluginLost, with the
  // reason, when it does not load.
  void FreshLoad();
  // The worker has done nothing but load and unload the plug-in: as good as a new one for
  // finding the target, and a process start cheaper.
  void SetSpareWorker() { spareWorker_ = true; }
  [[nodiscard]] bool spareWorker() const { return spareWorker_; }

 private:
  // While it lives, findings are dropped, and the calls they found at fault are not taken as
  // reported; those of the check that made it are kept, whatever happens meanwhile.
  class Quietly {
   public:
    explicit Quietly(CheckContext& context);
    ~Quietly();
    Quietly(const Quietly&) = delete;
    Quietly& operator=(const Quietly&) = delete;

   private:
    CheckContext& context_;
    std::vector<Finding> kept_;
    std::vector<HandleKeyCall> faulty_;
  };

  const CommandLine& commandLine_;
  const std::uint32_t seed_;
  const ULONGLONG startedAt_;
  PluginSession plugin_;
  std::string current_;
  std::vector<Finding> findings_;
  std::optional<pe_image::PeImage> image_;
  std::string imageError_;
  std::optional<SweepResult> handled_;
  std::optional<ULONGLONG> deadline_;
  std::optional<std::vector<TargetWindow>> targets_;
  std::optional<std::vector<std::string>> functions_;
  std::optional<std::uint32_t> functionCount_;
  std::vector<WindowLookup> lookups_;
  std::int32_t lookupsNotKept_ = 0;
  bool spareWorker_ = false;
  std::optional<std::string> targetLoadError_;
  bool targetSearchCut_ = false;
};

}  // namespace plughost
