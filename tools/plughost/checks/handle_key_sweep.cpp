#include "tools/plughost/checks/handle_key_sweep.h"

#include <algorithm>
#include <optional>
#include <set>

#include "tools/plughost/host/group_text.h"
#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

// Calls are made by the worker in runs of this many, and synced with the hook once a run: one
// exchange and sync per call would cost many times what the plug-in's own calls do. A call while
// which the worker logged keys, or that breaks the convention, ends a run; the calls of a run
// that sent keys are made again one by one to name the one that did.
constexpr std::size_t BatchSize = hostkit::worker::MaxCalls;
// Calls whose keys did not come again when made once more: past this many, keys that look wrong
// are taken as late without trying each call again.
constexpr int UnconfirmedLimit = 8;

std::uint16_t LowHalf(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

// A press or a repeat: what it presses may stay down until the button's release.
bool MayHold(const HandleKeyCall& call) {
  const std::uint16_t state = LowHalf(call.keyState);
  return state == KeyState::Pressed || state == KeyState::Repeated;
}

// The release the host sends after `call`, a press or repeat of the same button.
HandleKeyCall ReleaseOf(const HandleKeyCall& call) {
  return {call.first, call.keyCode, call.keyState & 0xFFFF0000};
}

// A release that only lets go of keys is what a plug-in that holds keys does with it, handled
// or not.
bool OnlyLetsGo(const HandleKeyCall& call, const std::vector<keytrace::KeyEvent>& events) {
  return LowHalf(call.keyState) == KeyState::Released &&
         std::ranges::none_of(events, [](const keytrace::KeyEvent& event) { return event.down; });
}

// The first instance of each problem, so that a plug-in wrong everywhere still gets few lines.
struct Problems {
  std::optional<std::string> breach, badResult, leftDown, sentWhileUnhandled,
      messagedWhileUnhandled;
};

class Sweep {
 public:
  explicit Sweep(CheckContext& context) : context_(context), plugin_(context.plugin()) {}

  // What was found before the budget ran out stands: Report() says it with the cut.
  void Run(const std::vector<HandleKeyCall>& calls) {
    try {
      RunBatches(calls);
    } catch (const BudgetSpent&) {
      cut_ = true;
    }
  }

  void RunBatches(const std::vector<HandleKeyCall>& calls) {
    for (std::size_t begin = 0; begin < calls.size(); made_ = begin) {
      if (context_.OutOfTime()) return;
      const std::size_t end = std::min(begin + BatchSize, calls.size());
      const std::vector<HandleKeyCall> batch(calls.begin() + static_cast<std::ptrdiff_t>(begin),
                                             calls.begin() + static_cast<std::ptrdiff_t>(end));
      // Each breach ends a run until the first is noted: only the first is reported. Once keys
      // came that the log does not know, or late, each handled call ends a run too, as the call
      // they may come from: they are put down to it however late the hook sees them.
      using namespace hostkit::worker::StopAt;
      const bool eachHandled = unloggedKeys_ || plugin_.SawLateKeys();
      const std::uint32_t stopAt =
          SentKeys | (problems_.breach ? Never : Breach) | (eachHandled ? Handled : Never);
      const std::vector<GuardedResult> results = plugin_.HandleKeys(batch, stopAt);
      if (results.empty()) return;  // the budget ended the run before its first call
      for (std::size_t i = 0; i < results.size(); ++i) Note(batch[i], results[i]);
      made_ = begin + results.size();
      if (!Collect()) return;
      unloggedKeys_ = unloggedKeys_ || (!injected_.events.empty() && !injected_.allLogged);
      const HandleKeyCall& last = batch[results.size() - 1];
      ReleaseHeld(last);
      const bool sent = !injected_.events.empty() || !injected_.leftDown.empty();
      // Keys the worker's log puts down to the last call alone are its own, as for a call made
      // alone: made again, a plug-in that keeps state between calls may not send them again.
      const bool lastCallsOwn =
          injected_.allLogged && injected_.during.size() == 1 && injected_.during.front() == last;
      if (sent && results.size() > 1 && !lastCallsOwn) {
        ReplayBatch(batch, results);
      } else {
        Judge(last, results.back().value);
      }
      begin += results.size();
    }
    made_ = calls.size();
  }

  // How many of the calls were made before the budget ended the sweep.
  [[nodiscard]] std::size_t made() const { return made_; }

  void Report(std::size_t callCount, std::size_t hostCalls) {
    const bool found = problems_.breach || problems_.badResult || problems_.leftDown;
    if (made_ == 0 && !found) {
      context_.Skip("cut by the budget before its first call; --budget widens it");
      return;
    }
    const std::string calls = std::to_string(made_) + " calls";
    std::string covered = "all " + calls +
                          ": every button pressed, repeated and released, every other key code "
                          "pressed and repeated, and "
                          "a spread of other states, upper halves and first arguments";
    if (made_ < callCount) {
      covered = "cut by the budget after " + std::to_string(made_) + " of its " +
                std::to_string(callCount) + " calls (" +
                (made_ >= hostCalls ? "every button the host has, then " +
                                          std::to_string(made_ - hostCalls) + " of the rest"
                                    : std::to_string(made_) + " of the " +
                                          std::to_string(hostCalls) + " for the host's buttons") +
                "); --budget widens it";
      context_.Note(covered);
      covered = calls;
    } else if (cut_) {
      context_.Note(
          "cut by the budget while it made its last calls again to judge them; "
          "--budget widens it");
      covered = calls;
    }
    bool any = false;
    for (const auto* problem : {&problems_.breach, &problems_.badResult, &problems_.leftDown}) {
      if (*problem) context_.Fail(**problem), any = true;
    }
    for (const auto* problem : {&problems_.sentWhileUnhandled, &problems_.messagedWhileUnhandled}) {
      if (*problem) context_.Warn(**problem), any = true;
    }
    if (!any) {
      const std::string messaging =
          messaging_ == 0 ? ""
                          : ", " + std::to_string(messaging_) + " posted or sent window messages";
      context_.Pass(covered + "; " + std::to_string(handled_.size()) + " handled" + messaging +
                    ": results 0 or 1, no key still down after a release, nothing sent "
                    "unhandled");
    }
  }

  [[nodiscard]] const std::vector<HandleKeyCall>& handled() const { return handled_; }

 private:
  void Note(const HandleKeyCall& call, const GuardedResult& result) {
    if (result.value != 0) handled_.push_back(call);
    context_.messages.Note(call, result.messages, plugin_);
    if (result.messages.count > 0) {
      ++messaging_;
      if (result.value == 0 && !problems_.messagedWhileUnhandled) {
        problems_.messagedWhileUnhandled =
            Describe(call) + " returned 0 yet " + plugin_.CallMessagesText(result.messages) +
            " (the host takes 0 for \"not acted on\" and offers the event to the next plug-in)";
      }
    }
    if (result.value > 1 && !problems_.badResult) {
      problems_.badResult = HandleKeyBreach(Describe(call), result.value, {});
      context_.faulty.push_back(call);
    }
    if (!result.breach.empty() && !problems_.breach) {
      problems_.breach = Describe(call) + ": " + result.breach;
      context_.faulty.push_back(call);
    }
  }

  bool Collect() {
    if (plugin_.Collect(injected_)) return true;
    if (!problems_.breach) problems_.breach = plugin_.NoHookAccount();
    return false;
  }

  // The keys in `injected_` came while `call` ran, alone since the last sync.
  [[nodiscard]] bool LooksWrong(const HandleKeyCall& call, std::uint32_t handled) const {
    return (!injected_.leftDown.empty() && !problems_.leftDown) ||
           (SentUnhandled(call, handled) && !problems_.sentWhileUnhandled);
  }

  [[nodiscard]] bool SentUnhandled(const HandleKeyCall& call, std::uint32_t handled) const {
    return handled == 0 &&
           ((!SentInput().empty() && !OnlyLetsGo(call, SentInput())) || injected_.mouseMoved);
  }

  [[nodiscard]] std::string SentInputText() const {
    const std::vector<keytrace::KeyEvent> sent = SentInput();
    if (sent.empty()) return "mouse input";
    return keytrace::FormatTrace(sent) + (injected_.mouseMoved ? " and mouse input" : "");
  }

  // The keys and mouse buttons in `injected_`.
  [[nodiscard]] std::vector<keytrace::KeyEvent> SentInput() const {
    std::vector<keytrace::KeyEvent> sent = injected_.events;
    sent.insert(sent.end(), injected_.buttons.begin(), injected_.buttons.end());
    return sent;
  }

  // What `call`, alone since the last sync, did with the keys in `injected_`. Keys that look
  // wrong count only when the worker's log says the call sent them, or when the call, made again
  // after a quiet pause, sends them again: they may have come from another thread of the
  // plug-in while it ran.
  void Judge(const HandleKeyCall& call, std::uint32_t handled) {
    if (handled > 1 && !problems_.badResult) {
      problems_.badResult = HandleKeyBreach(Describe(call), handled, {});
    }
    if (!LooksWrong(call, handled)) return;
    // Keys the worker's log vouches for are the call's: it need not be made again.
    if (injected_.allLogged) {
      Blame(call, handled);
      return;
    }
    const PluginSession::Injected seen = injected_;
    if (unconfirmed_ < UnconfirmedLimit) {
      Settle(plugin_);
      handled = plugin_.HandleKeys({call}).at(0).value;
      if (!Collect()) return;
      ReleaseHeld(call);
      if (LooksWrong(call, handled)) {
        Blame(call, handled);
        return;
      }
      ++unconfirmed_;
    }
    NoteLate(seen);
  }

  // `call` sent the keys in `injected_`, which look wrong: a key it left down (a press's are
  // settled at its release, by then), or keys sent while it returned 0.
  void Blame(const HandleKeyCall& call, std::uint32_t handled) {
    if (!injected_.leftDown.empty() && !problems_.leftDown) {
      problems_.leftDown = HandleKeyBreach(Describe(call), 0, injected_.leftDown);
      context_.faulty.push_back(call);
    }
    if (SentUnhandled(call, handled) && !problems_.sentWhileUnhandled) {
      problems_.sentWhileUnhandled = Describe(call) + " returned 0 yet sent " + SentInputText() +
                                     " (the host takes 0 for \"not acted on\")";
    }
  }

  // `call`, a press or repeat, left keys down (in `injected_`): the host's release of the button
  // comes next, and what it leaves down is stuck. The account of that; nothing when all is let
  // go.
  std::optional<std::string> StillDownAfterRelease(const HandleKeyCall& call) {
    keytrace::HeldKeys held;
    for (const std::uint8_t vk : injected_.leftDown) held.Apply({{vk, true}});
    const HandleKeyCall release = ReleaseOf(call);
    plugin_.HandleKeys({release});
    if (!Collect()) return std::nullopt;
    held.Apply(SentInput());
    const std::vector<std::uint8_t> down = held.Down();
    if (down.empty()) return std::nullopt;
    return StillDownText(LowHalf(call.keyCode), down,
                         Describe(release) + ", of the press " + Describe(call));
  }

  // A press or repeat that left keys down (in `injected_`) gets the release of its button at
  // once, as the host sends it next, so that the plug-in holds nothing when the sweep goes on:
  // what is still down after the release is stuck, and the keys left down are accounted for.
  void ReleaseHeld(const HandleKeyCall& call) {
    if (!MayHold(call) || injected_.leftDown.empty()) return;
    const PluginSession::Injected pressed = injected_;
    const std::optional<std::string> stuck = StillDownAfterRelease(call);
    if (stuck && !problems_.leftDown) {
      problems_.leftDown = *stuck;
      context_.faulty.push_back(call);
    }
    injected_ = pressed;
    injected_.leftDown.clear();
  }

  // Keys that came while calls ran but not from them: a thread of the plug-in's, say.
  void NoteLate(const PluginSession::Injected& seen) {
    if (seen.events.empty()) return;
    PluginSession::LateKeys late;
    late.events = seen.events;
    late.arrivedAt = seen.firstEventAt;
    late.duringOtherCall = true;
    plugin_.NoteLateKeys(late);
  }

  // The calls of a run that sent keys, each made again on its own: the hook saw which calls
  // were running as the keys came. Keys the log does not know may reach the hook only once their
  // call has returned and the next runs: a handled call just before is made again too.
  void ReplayBatch(const std::vector<HandleKeyCall>& batch,
                   const std::vector<GuardedResult>& results) {
    const PluginSession::Injected original = injected_;
    std::set<std::size_t> places;
    for (const std::size_t place : original.callIndex) {
      if (place >= results.size()) continue;
      places.insert(place);
      if (!original.allLogged && place > 0 && results[place - 1].value != 0) {
        places.insert(place - 1);
      }
    }
    bool reproduced = false;
    for (const std::size_t place : places) {
      const HandleKeyCall& call = batch[place];
      const GuardedResult result = plugin_.HandleKeys({call}).at(0);
      if (!Collect()) return;
      ReleaseHeld(call);
      reproduced = reproduced || !injected_.events.empty();
      Judge(call, result.value);
    }
    if (!reproduced && !original.events.empty()) NoteLate(original);
  }

  CheckContext& context_;
  PluginSession& plugin_;
  PluginSession::Injected injected_;
  Problems problems_;
  std::vector<HandleKeyCall> handled_;
  int unconfirmed_ = 0;
  bool unloggedKeys_ = false;  // keys came that the worker's log did not know
  std::size_t made_ = 0;
  bool cut_ = false;           // the budget ended it before it judged every call made
  std::size_t messaging_ = 0;  // calls that posted or sent a window message
};

// Notes on the groups of the plug-in's mask against the keys it acts on: keys of groups it does
// not ask for, which the host never sends it; groups it asks for none of whose keys it acts on.
void NoteGroups(CheckContext& context, std::uint32_t mask, const SweepResult& sweep) {
  const std::vector<HandleKeyCall>& handled = sweep.handled;
  std::set<std::uint16_t> unasked;
  std::set<std::uint16_t> noButton;
  std::uint32_t actedOn = 0;
  for (const HandleKeyCall& call : handled) {
    const std::uint16_t keyCode = LowHalf(call.keyCode);
    if (call.first != 0 || !MayHold(call)) continue;  // mapped functions and odd states apart
    const std::uint32_t group = GroupOf(keyCode);
    if (group == 0) {
      noButton.insert(keyCode);
    } else if ((mask & group) == 0) {
      unasked.insert(keyCode);
    }
    actedOn |= group;
  }
  if (!unasked.empty()) context.Note(UnaskedGroupsText(unasked));
  if (!noButton.empty()) {
    context.Note("acts on " + std::to_string(noButton.size()) +
                 " key codes that no button of the host sends (" +
                 DescribeButton(*noButton.begin()) + " and up)");
  }
  // Only a sweep that reached every button can say which it never acts on.
  const std::uint32_t silent = mask & ~actedOn & ~MappedLettersGroup;
  if (silent != 0 && sweep.hostCovered) {
    context.Note("asks for " + GroupNames(silent) +
                 ", yet acts on none of those keys with the target open");
  }
}

}  // namespace

SweepResult SweepHandleKey(CheckContext& context, const std::vector<HandleKeyCall>& calls,
                           std::uint32_t functions) {
  Sweep sweep(context);
  sweep.Run(calls);
  const std::size_t hostCalls = HostCallCount(functions);
  sweep.Report(calls.size(), hostCalls);
  context.sweepCallsMade += sweep.made();
  context.sweepCallsPlanned += calls.size();
  return {sweep.handled(), sweep.made() >= std::min(hostCalls, calls.size())};
}

void CheckHandleKeyWithTarget(CheckContext& context) {
  const TargetStandIns target = context.OpenTargetStandIn();
  const std::uint32_t mask = context.plugin().dll().WhatKeysDoYouWant().value;
  const std::uint32_t functions = context.MappedFunctions();
  SweepResult handled =
      SweepHandleKey(context, context.WithoutLost(SweepCalls(functions)), functions);
  NoteGroups(context, mask, handled);
  context.SetHandledWithTarget(std::move(handled));
}

void CheckHandleKeyWithoutTarget(CheckContext& context) {
  if (context.LooksForNoWindow()) {
    context.Note(
        "not run: it was not seen to look for any window, so none missing changes "
        "nothing; the sweep with the target open covers it");
    return;
  }
  if (context.TargetPresent()) {
    context.Warn("not run: " + context.FindTarget().Phrase() +
                 " is open on this desktop (close it to run this check)");
    return;
  }
  const std::uint32_t functions = context.MappedFunctions();
  SweepHandleKey(context, context.WithoutLost(SweepCalls(functions)), functions);
}

}  // namespace plughost
