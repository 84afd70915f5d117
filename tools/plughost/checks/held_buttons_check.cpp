// Buttons held as a user holds one for its long press: what a plug-in's timers, windows or
// threads do during the hold, and what is still down after the release.

#include <algorithm>
#include <set>
#include <utility>

#include "tools/plughost/checks/context.h"
#include "tools/plughost/checks/plugin_checks.h"
#include "tools/plughost/host/button_play.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/session/held_press.h"

namespace plughost {
namespace {

// Each hold takes its time in full: a sample of the buttons, where it acts on many.
constexpr std::size_t HeldButtonLimit = 8;

// The buttons the sweep found it acts on of those the host sends it, each once, the host's
// first: (custom, key code).
std::vector<std::pair<std::uint32_t, std::uint32_t>> ActedOn(CheckContext& context) {
  const std::uint32_t mask = context.plugin().dll().WhatKeysDoYouWant().value;
  const std::uint32_t functions = context.MappedFunctions();
  std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> buttons;
  for (const HandleKeyCall& call : context.HandledWithTarget().handled) {
    const std::uint32_t key = call.keyCode & 0xFFFF;
    const bool hostButton =
        (call.first == 0 && (GroupOf(static_cast<std::uint16_t>(key)) & mask) != 0) ||
        (call.first == MappedFunction && key < functions);
    if (!hostButton || (call.keyState & 0xFFFF) != KeyState::Pressed) continue;
    if (seen.insert({call.first, key}).second) buttons.emplace_back(call.first, key);
  }
  return buttons;
}

std::string ButtonName(std::uint32_t first, std::uint32_t key) {
  return first == MappedFunction ? "function " + std::to_string(key)
                                 : DescribeButton(static_cast<std::uint16_t>(key));
}

}  // namespace

void CheckHeldButtons(CheckContext& context) {
  PluginSession& plugin = context.plugin();
  const auto buttons = ActedOn(context);
  if (!plugin.SetSomethingGoing()) {
    context.Pass(
        "none of its calls set a timer, a window or a thread going: held, a button gives its "
        "press and repeats, which the sweeps cover");
    return;
  }
  if (buttons.empty()) {
    context.Pass("it acts on no button to hold");
    return;
  }
  const TargetStandIns target = context.OpenTargetStandIn();
  std::size_t held = 0;
  bool failed = false;
  std::vector<std::string> deferred;
  for (const auto& [first, key] : buttons) {
    if (held == HeldButtonLimit) break;
    if (context.OutOfTime()) {
      context.Note("cut by the budget after " + std::to_string(held) + " of its " +
                   std::to_string(std::min(buttons.size(), HeldButtonLimit)) +
                   " buttons; --budget widens it");
      break;
    }
    std::string error;
    if (!plugin.Load(error)) return context.Fail(error);
    const std::vector<HandleKeyCall> calls = Calls({{first, key, 1}});
    const HeldPress press = HoldPress(plugin, calls, LongHoldMs, DefaultRepeatEveryMs);
    if (!press.hooked) return context.Fail(plugin.NoHookAccount());
    ++held;
    const std::string name = ButtonName(first, key) + ", held " + HoldText(LongHoldMs);
    for (const GuardedResult& result : press.results) {
      if (!result.breach.empty()) context.Fail(name + ": " + result.breach);
    }
    if (!press.release.released.empty()) {
      failed = true;
      context.Fail(name + ": " + keytrace::KeyList(press.release.released) +
                   " still down after the release (plughost released " +
                   (press.release.released.size() == 1 ? "it" : "them") + ")");
    }
    // A thread's late keys are the sweeps' to report: once.
    for (const HeldPress::Deferred& late : press.deferred) {
      if (late.byThread) continue;
      std::string note = name + ": ";
      note += late.text;
      deferred.push_back(std::move(note));
    }
  }
  for (const std::string& text : deferred) context.Note(text);
  if (!failed && held > 0) {
    context.Pass(std::to_string(held) + (held == 1 ? " button" : " buttons") + " held " +
                 HoldText(LongHoldMs) + " at the host's pace and released: nothing left down");
  }
}

}  // namespace plughost
