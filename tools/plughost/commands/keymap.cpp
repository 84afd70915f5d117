// plughost keymap: every key code in states 1 and 2 probed through HandleKey, printed as the
// README's Markdown table: the button, its key code, what a press sends, and for state 2 what
// holding it sends on every repeat.

#include "tools/plughost/commands/command_errors.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {

namespace {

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
      std::vector<keytrace::KeyEvent> own;
      std::vector<keytrace::KeyEvent> before;
      for (std::size_t e = 0; e < injected.events.size(); ++e) {
        (injected.callIndex[e] == last ? own : before).push_back(injected.events[e]);
      }
      std::vector<std::string> messages;
      for (std::size_t m = 0; m < injected.messages.size(); ++m) {
        if (injected.messageCallIndex[m] == last) messages.push_back(injected.messages[m]);
      }
      if (!before.empty()) return unhandledSent(keyState, before);
      const HandleKeyCall& handled = calls[last];
      const auto keyCode = static_cast<std::uint16_t>(handled.keyCode);
      const bool held = keyState == KeyState::Repeated;
      std::printf("| %s%s | %u | %s%s |\n", ButtonWords(keyCode).c_str(), held ? ", held" : "",
                  handled.keyCode, DescribeOutcome(results[last].value, own, messages).c_str(),
                  held ? " on every repeat" : "");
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

}  // namespace

int Keymap(const CommandLine& commandLine) {
  return Supervised([&] { return ProbeKeymap(commandLine); });
}

}  // namespace plughost
