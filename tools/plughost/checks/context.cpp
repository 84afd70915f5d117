/*
 * Holds what the checks of one plug-in share: the session, the running check's findings, the
 * deadlines, and answers worked out once on demand (the targets, the function count, the sweep
 * with the target open), so later checks reuse the first answer. Work done only because a check
 * asked for it runs under Quietly, so its findings and faults do not land in that check.
 * FindTargets watches its own load, then ends that worker and collects its late keys, so nothing
 * it causes reaches the next check. FreshLoad clears the spare-worker flag, so a worker is reused
 * only while untouched.
 */
#include "tools/plughost/checks/context.h"

#include <algorithm>
#include <utility>

#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/checks/runner.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/session/target_stand_in.h"
#include "tools/stand_in_morlune/morlune_window.h"

namespace plughost {

CheckContext::CheckContext(const CommandLine& commandLine, const std::string& path,
                           std::uint32_t seed)
    : commandLine_(commandLine),
      seed_(seed),
      startedAt_(GetTickCount64()),
      plugin_(path, commandLine.timeoutMs, hostkit::KeyboardCapture::Delivery::Swallow) {
  // On failure image_ stays empty and imageError_ holds the reason, which image() reports as null.
  image_ = pe_image::ReadPeImage(plugin_.path(), imageError_);
  // Its keys are swallowed; its messages likewise reach none but plughost's windows.
  plugin_.HoldBackMessages();
}

// The running check's findings are moved out and `faulty` copied; the destructor puts both back,
// so whatever was reported meanwhile is dropped, on an exception too.
CheckContext::Quietly::Quietly(CheckContext& context)
    : context_(context), kept_(context.TakeFindings()), faulty_(context.faulty) {}

CheckContext::Quietly::~Quietly() {
  context_.findings_ = std::move(kept_);
  context_.faulty = std::move(faulty_);
}

void CheckContext::Begin(const std::string& check) {
  current_ = check;
}

void CheckContext::Report(Verdict verdict, const std::string& evidence) {
  findings_.push_back({verdict, evidence});
}

std::vector<Finding> CheckContext::TakeFindings() {
  return std::exchange(findings_, {});
}

void CheckContext::SetDeadline(std::optional<ULONGLONG> deadline) {
  deadline_ = deadline;
  plugin_.SetDeadline(deadline);
}

// True when the run was interrupted, the share's deadline has passed, or the whole budget is
// spent.
bool CheckContext::OutOfTime() const {
  return ChecksInterrupted() || (deadline_ && GetTickCount64() >= *deadline_) ||
         plugin_.BudgetSpent();
}

const TargetWindow& CheckContext::FindTarget() {
  return FindTargets().front();
}

const std::vector<TargetWindow>& CheckContext::FindTargets() {
  if (targets_) return *targets_;
  // Once the budget has cut the watch, every later ask throws again rather than trusting a partial
  // answer.
  if (targetSearchCut_) throw plughost::BudgetSpent("the watch for the windows it looks for");
  if (!commandLine_.givenTargets.empty()) {
    targets_ = ChooseTargets(commandLine_.givenTargets, {}, {}, false, morlune_window::Class);
    return *targets_;
  }
  // Whatever the plug-in does meanwhile: a fault here is found again, and reported, by the check
  // that owns the call.
  const Quietly quietly(*this);
  try {
    std::string error;
    // The exchange clears the flag, so a spare worker is used at most once; without one the old
    // worker is ended for a new load.
    if (!std::exchange(spareWorker_, false)) plugin_.EndWorker();
    if (!plugin_.Load(error)) {
      targetLoadError_ = error;
      throw PluginLost(error, {});
    }
    // The watch presses and releases every host button, leaving out the calls already lost.
    targets_ = SeenTargets(plugin_, commandLine_, [this] {
      return plugin_.HandleKeys(WithoutLost(EveryButtonPressed()));
    });
    lookups_ = plugin_.WindowLookups();
    lookupsNotKept_ = plugin_.LookupsNotKept();
    PluginSession::Injected ignored;
    plugin_.Collect(ignored);
    // A watch the budget cut short may have missed a window: none is better than a wrong one.
    if (plugin_.BudgetSpent()) targetSearchCut_ = true;
  } catch (const PluginLost&) {
    // What it looked for up to its fault is kept: its keys are still run with those windows open.
    lookups_ = plugin_.WindowLookups();
    lookupsNotKept_ = plugin_.LookupsNotKept();
    // With no lookup recorded before the fault, targets_ stays empty and the fallback after the
    // catches chooses.
    if (!lookups_.empty()) {
      targets_ =
          ChooseTargets({}, lookups_, {}, plugin_.AskedForForeground(), morlune_window::Class);
    }
  } catch (const plughost::BudgetSpent&) {
    targetSearchCut_ = true;
  }
  plugin_.EndWorker();
  // Keys a thread of the ended worker sent as it went are not a later check's.
  PluginSession::Injected ignored;
  plugin_.Collect(ignored);
  plugin_.TakeLateKeys();
  // A cut watch leaves no targets, even any chosen before it, so the throw at the top repeats on
  // every later ask.
  if (targetSearchCut_) {
    targets_.reset();
    throw plughost::BudgetSpent("the watch for the windows it looks for");
  }
  // Reached when neither the watch nor the fault path chose targets; the lookups may then be
  // empty.
  if (!targets_) targets_ = ChooseTargets({}, lookups_, {}, false, morlune_window::Class);
  return *targets_;
}

const std::vector<WindowLookup>& CheckContext::lookups() {
  FindTarget();
  return lookups_;
}

bool CheckContext::LooksForNoWindow() {
  return FindTarget().source == TargetWindow::Source::Default && lookups().empty();
}

TargetStandIns CheckContext::OpenTargetStandIn() {
  return TargetStandIns(FindTargets());
}

bool CheckContext::TargetPresent() {
  return std::ranges::any_of(FindTargets(),
                             [](const TargetWindow& target) { return IsOpen(target); });
}

void CheckContext::FreshLoad() {
  spareWorker_ = false;
  plugin_.EndWorker();
  std::string error;
  if (!plugin_.Load(error)) throw PluginLost(error, {});
}

namespace {

// Only the low 16 bits of key code and state are compared, and the first argument not at all: key
// codes 0x10041 and 0x41 with equal states match.
bool SameLowHalves(const HandleKeyCall& one, const HandleKeyCall& other) {
  return ((one.keyCode ^ other.keyCode) & 0xFFFF) == 0 &&
         ((one.keyState ^ other.keyState) & 0xFFFF) == 0;
}

}  // namespace

bool CheckContext::LostAWorker(const HandleKeyCall& call) const {
  return std::ranges::any_of(lostIn, [&](const auto& lost) { return SameLowHalves(lost, call); });
}

bool CheckContext::Reported(const HandleKeyCall& call) const {
  return LostAWorker(call) ||
         std::ranges::any_of(faulty, [&](const auto& found) { return SameLowHalves(found, call); });
}

std::vector<HandleKeyCall> CheckContext::WithoutLost(std::vector<HandleKeyCall> calls) const {
  if (!lostIn.empty()) {
    std::erase_if(calls, [&](const HandleKeyCall& call) { return LostAWorker(call); });
  }
  return calls;
}

std::uint32_t CheckContext::FunctionCount() {
  // Computed once; an enumeration that never reached its null end is cached as 0, so it is not
  // tried again.
  if (!functionCount_) {
    // Only a list read whole counts; its faults are that check's to report.
    const PluginSession::Enumeration enumeration =
        plugin_.EnumerateFunctions(FunctionIndexCount, DescriptionLimit, 0);
    const bool whole = enumeration.reachedNull;
    functionCount_ = whole ? static_cast<std::uint32_t>(enumeration.functions.size()) : 0;
  }
  return *functionCount_;
}

std::uint32_t CheckContext::MappedFunctions() {
  // The mapped-letters bit of WhatKeysDoYouWant decides it; without it no function is counted.
  const bool asks = (plugin_.dll().WhatKeysDoYouWant().value & MappedLettersGroup) != 0;
  return asks ? FunctionCount() : 0;
}

const SweepResult& CheckContext::HandledWithTarget() {
  // Made once, unless SetHandledWithTarget already stored the sweep's own result.
  if (!handled_) {
    // Its findings belong to the check of its own.
    const Quietly quietly(*this);
    FreshLoad();
    const TargetStandIns target = OpenTargetStandIn();
    const std::uint32_t functions = MappedFunctions();
    handled_ = SweepHandleKey(*this, WithoutLost(SweepCalls(functions)), functions);
  }
  return *handled_;
}

std::vector<ExportTimes> CheckContext::CallTimeFigures() {
  // The call-times check's figures, if it ran, so both report the same numbers.
  return callTimes ? *callTimes : plugin_.callTimes().Figures();
}

}  // namespace plughost
