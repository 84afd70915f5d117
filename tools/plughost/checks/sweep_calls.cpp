// The settling of a sweep, and the replays the other checks compare by.

#include <windows.h>

#include "tools/plughost/checks/handle_key_sweep.h"

namespace plughost {

void Settle(PluginSession& plugin) {
  Sleep(SettleMs);
  PluginSession::Injected ignored;
  plugin.Collect(ignored);
}

std::vector<CallOutcome> Replay(PluginSession& plugin, const std::vector<HandleKeyCall>& calls) {
  std::vector<CallOutcome> outcomes;
  PluginSession::Injected injected;
  for (const HandleKeyCall& call : calls) {
    if (plugin.PastDeadline()) break;
    const GuardedResult result = plugin.HandleKeys({call}).at(0);
    plugin.Collect(injected);
    std::string trace = keytrace::FormatTrace(injected.events);
    // What it sends its application counts as much as its keys.
    if (const std::string messages = plugin.CallMessagesText(result.messages, true);
        !messages.empty()) {
      trace += "; " + messages;
    }
    outcomes.push_back({result.value, trace});
  }
  return outcomes;
}

}  // namespace plughost
