// plughost keymap: the plug-in's key map as the README's Markdown table: the button, its key
// code, and what it sends. Each button of the groups the plug-in asks for is pressed, repeated
// and released from a fresh load, as the host sends it, and its programmable functions as the
// buttons A to F mapped to them; a button whose press sets something going (a timer, a window, a
// thread) is held too, for a long press. Rows for the presses, then the repeats, the releases
// and the holds, each where it did something. --all-codes probes every key code 0 to 65535 in
// states 1 and 2 instead.

#include <string>
#include <vector>

#include "tools/plughost/commands/command_errors.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/host/button_play.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/session/held_press.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/plughost/session/target_stand_in.h"
#include "tools/strings/join.h"

namespace plughost {

namespace {

// The descriptions of programmable functions kept to name them, in bytes.
constexpr std::size_t KeptFunctionBytes = 16 * 1024;
// The buttons A to F: as many functions as the host can map.
constexpr std::uint32_t MappableFunctions = 6;
constexpr std::uint16_t ButtonA = 42;

struct Row {
  std::string button;
  std::string keyCode;
  std::string keys;
};

// The rows of the table, by kind, each in the order of its buttons.
struct Table {
  std::vector<Row> presses, repeats, releases, holds;
};

// One button as keymap plays it: its name, the key code the host sends, and HandleKey's first
// argument and key.
struct Probed {
  std::string name;
  std::string keyCode;
  std::uint32_t first;
  std::uint32_t key;
};

// A kind of event in the table: what it did, when it was handled or did something.
struct Outcome {
  std::uint32_t handled = 0;
  std::vector<keytrace::KeyEvent> keys;
  std::vector<std::string> messages;
  [[nodiscard]] bool Shown() const { return handled != 0 || !keys.empty() || !messages.empty(); }
  [[nodiscard]] std::string Text() const { return DescribeOutcome(handled, keys, messages); }
};

// What call `index` of the last request did, from `injected`.
Outcome OutcomeOf(const GuardedResult& result, const PluginSession::Injected& injected,
                  std::size_t index) {
  Outcome outcome{result.value, {}, {}};
  for (std::size_t e = 0; e < injected.events.size(); ++e) {
    if (injected.callIndex[e] == index) outcome.keys.push_back(injected.events[e]);
  }
  for (std::size_t m = 0; m < injected.messages.size(); ++m) {
    if (injected.messageCallIndex[m] == index) outcome.messages.push_back(injected.messages[m]);
  }
  return outcome;
}

class ButtonProbe {
 public:
  explicit ButtonProbe(PluginSession& plugin) : plugin_(plugin) {}

  // Press, repeat and release from a fresh load; and a long press where the press set something
  // going. False where the plug-in could not be loaded again or the hook failed.
  bool Probe(const Probed& button, Table& table) {
    if (!LoadOrSayWhyNot(plugin_)) return false;
    const std::vector<HandleKeyCall> calls = Calls({{button.first, button.key, 1}});
    const std::vector<GuardedResult> results = plugin_.HandleKeys(calls);
    for (const GuardedResult& result : results) broke_ |= PrintBreach(result.breach);
    PluginSession::Injected injected;
    if (!plugin_.Collect(injected)) return Failed();
    Note(calls.back(), results.back(), injected);
    std::string release;
    for (std::size_t i = 0; i < results.size(); ++i) {
      const Outcome outcome = OutcomeOf(results[i], injected, i);
      if (i == results.size() - 1) release = outcome.Text();
      if (!outcome.Shown()) continue;
      switch (i) {
        case 0:
          table.presses.push_back({button.name, button.keyCode, outcome.Text()});
          break;
        case 1:
          table.repeats.push_back(
              {button.name + ", held", button.keyCode, outcome.Text() + " on every repeat"});
          break;
        default:
          table.releases.push_back({button.name + ", released", button.keyCode, outcome.Text()});
      }
    }
    if (!plugin_.Servable() && !plugin_.StartedThreads()) return true;
    return Hold(button, calls, release, table);
  }

  [[nodiscard]] bool broke() const { return broke_; }

 private:
  bool Failed() {
    PrintError(plugin_.NoHookAccount());
    broke_ = true;
    return false;
  }

  void Note(const HandleKeyCall& call, const GuardedResult& result,
            const PluginSession::Injected& injected) {
    broke_ |= PrintBreach(HandleKeyBreach(Describe(call), result.value, injected.leftDown));
  }

  // The press held for a long press at the host's pace: what its timers, windows or threads did
  // meanwhile, and the release where it differs from a short press's.
  bool Hold(const Probed& button, const std::vector<HandleKeyCall>& calls,
            const std::string& shortRelease, Table& table) {
    if (!LoadOrSayWhyNot(plugin_)) return false;
    const HeldPress held = HoldPress(plugin_, calls, LongHoldMs, DefaultRepeatEveryMs);
    for (const GuardedResult& result : held.results) broke_ |= PrintBreach(result.breach);
    if (!held.hooked) return Failed();
    if (held.results.size() < 2) return true;
    Note(calls.back(), held.results.back(), held.release);
    const std::string name = button.name + ", held " + HoldText(LongHoldMs);
    if (!held.deferred.empty()) {
      std::vector<std::string> texts;
      for (const HeldPress::Deferred& deferred : held.deferred) texts.push_back(deferred.text);
      table.holds.push_back({name, button.keyCode, strings::Join(texts, "; ")});
    }
    const Outcome release = OutcomeOf(held.results.back(), held.release, 0);
    if (release.Text() != shortRelease) {
      table.holds.push_back({name + ", released", button.keyCode, release.Text()});
    }
    return true;
  }

  PluginSession& plugin_;
  bool broke_ = false;
};

// The host's buttons of the groups in `mask`, and the buttons A to F mapped to the plug-in's
// programmable functions where it asks for them.
std::vector<Probed> ButtonsFor(PluginSession& plugin, std::uint32_t mask) {
  std::vector<Probed> buttons;
  for (const HostButton& button : HostButtons()) {
    if ((mask & button.group) == 0) continue;
    buttons.push_back(
        {ButtonWords(button.keyCode), std::to_string(button.keyCode), 0, button.keyCode});
  }
  if ((mask & MappedLettersGroup) == 0) return buttons;
  const PluginSession::Enumeration enumeration =
      plugin.EnumerateFunctions(MappableFunctions, DescriptionLimit, KeptFunctionBytes);
  PrintBreach(enumeration.breach);
  for (std::uint32_t index = 0; index < enumeration.functions.size(); ++index) {
    const PluginSession::Described& function = enumeration.functions[index];
    std::string name = ButtonWords(static_cast<std::uint16_t>(ButtonA + index)) + " as function " +
                       std::to_string(index);
    if (function.kept && function.ended) name += " \"" + function.text + "\"";
    buttons.push_back(
        {name, std::to_string(ButtonA + index) + " (function " + std::to_string(index) + ")",
         MappedFunction, index});
  }
  return buttons;
}

int ProbeButtons(PluginSession& plugin) {
  const GuardedResult mask = plugin.dll().WhatKeysDoYouWant();
  bool broke = PrintBreach(mask.breach);
  Table table;
  ButtonProbe probe(plugin);
  for (const Probed& button : ButtonsFor(plugin, mask.value)) {
    if (!probe.Probe(button, table)) return PluginFailure;
  }
  std::printf("| Button | Key code | Keystrokes |\n|---|---|---|\n");
  for (const auto* rows : {&table.presses, &table.repeats, &table.releases, &table.holds}) {
    for (const Row& row : *rows) {
      std::printf("| %s | %s | %s |\n", row.button.c_str(), row.keyCode.c_str(), row.keys.c_str());
    }
  }
  return broke || probe.broke() ? PluginFailure : Success;
}

int ProbeEveryCode(PluginSession& plugin) {
  std::printf("| Button | Key code | Keystrokes |\n|---|---|---|\n");
  bool broke = false;
  PluginSession::Injected injected;
  const auto unhandledSent = [&](std::uint16_t keyState,
                                 const std::vector<keytrace::KeyEvent>& keys) {
    PrintError("unhandled keys in state " + std::to_string(keyState) + " sent " +
               keytrace::FormatTrace(keys));
    return PluginFailure;
  };
  for (const std::uint16_t keyState : {KeyState::Pressed, KeyState::Repeated}) {
    // In runs up to the next handled code, so that every code is one call and no more.
    for (std::uint32_t next = 0; next <= 0xFFFF;) {
      std::vector<HandleKeyCall> calls;
      for (std::uint32_t code = next; code <= 0xFFFF && calls.size() < hostkit::worker::MaxCalls;
           ++code) {
        calls.push_back({0, code, keyState});
      }
      const std::vector<GuardedResult> results =
          plugin.HandleKeys(calls, hostkit::worker::StopAt::Handled);
      for (const GuardedResult& result : results) broke |= PrintBreach(result.breach);
      next += static_cast<std::uint32_t>(results.size());
      const std::size_t last = results.size() - 1;
      if (results[last].value == 0) continue;
      if (!plugin.Collect(injected)) return PrintError(plugin.NoHookAccount()), PluginFailure;
      std::vector<keytrace::KeyEvent> before;
      for (std::size_t e = 0; e < injected.events.size(); ++e) {
        if (injected.callIndex[e] != last) before.push_back(injected.events[e]);
      }
      if (!before.empty()) return unhandledSent(keyState, before);
      const Outcome outcome = OutcomeOf(results[last], injected, last);
      const HandleKeyCall& handled = calls[last];
      const auto keyCode = static_cast<std::uint16_t>(handled.keyCode);
      const bool held = keyState == KeyState::Repeated;
      std::printf("| %s%s | %u | %s%s |\n", ButtonWords(keyCode).c_str(), held ? ", held" : "",
                  handled.keyCode, outcome.Text().c_str(), held ? " on every repeat" : "");
      broke |=
          PrintBreach(HandleKeyBreach(Describe(handled), results[last].value, injected.leftDown));
      // A fresh copy for the next probe, so that a mode switched here cannot leak into it.
      if (!LoadOrSayWhyNot(plugin)) return PluginFailure;
    }
    if (!plugin.Collect(injected)) return PrintError(plugin.NoHookAccount()), PluginFailure;
    if (!injected.events.empty()) return unhandledSent(keyState, injected.events);
  }
  return broke ? PluginFailure : Success;
}

int ProbeKeymap(const CommandLine& commandLine) {
  // Swallowed: probing must not type into anything on the user's desktop.
  // Every window it looks for, found first in a worker of its own: one it looks for only while
  // it handles keys is open from the first probe on.
  const std::vector<TargetWindow> discovered = DiscoverTargets(commandLine.dllPath, commandLine);
  PluginSession plugin(commandLine.dllPath, commandLine.timeoutMs,
                       hostkit::KeyboardCapture::Delivery::Swallow);
  plugin.HoldBackMessages();
  if (!LoadOrSayWhyNot(plugin)) return PluginFailure;
  const TargetStandIns target(discovered.empty() ? SeenTargets(plugin, commandLine) : discovered);
  return commandLine.allCodes ? ProbeEveryCode(plugin) : ProbeButtons(plugin);
}

}  // namespace

int Keymap(const CommandLine& commandLine) {
  return Supervised([&] { return ProbeKeymap(commandLine); });
}

}  // namespace plughost
