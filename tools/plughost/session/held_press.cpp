#include "tools/plughost/session/held_press.h"

#include <utility>

#include "tools/plughost/session/late_keys_text.h"
#include "tools/plughost/session/wait_until.h"

namespace plughost {

HeldPress HoldPress(PluginSession& plugin, const std::vector<HandleKeyCall>& calls,
                    std::uint32_t holdMs, std::uint32_t repeatEveryMs) {
  HeldPress held;
  const auto call = [&](const HandleKeyCall& event, bool holding) {
    for (const GuardedResult& result : plugin.HandleKeys({event})) held.results.push_back(result);
    PluginSession::Injected& injected = held.release;
    injected = {};
    held.hooked = holding ? plugin.CollectHolding(injected) : plugin.Collect(injected);
    if (std::string late = LateKeysText(injected.late); !late.empty()) {
      const bool byThread = !injected.late.startedBy ||
                            injected.late.startedBy->by == hostkit::KeyOrigin::StartedThread;
      held.deferred.push_back({std::move(late), byThread});
    }
    return held.hooked;
  };
  const ULONGLONG pressedAt = GetTickCount64();
  if (!call(calls.front(), true)) return held;
  for (ULONGLONG at = pressedAt + repeatEveryMs; at < pressedAt + holdMs; at += repeatEveryMs) {
    WaitUntil(at);
    if (!call(calls[1], true)) return held;
  }
  WaitUntil(pressedAt + holdMs);
  call(calls.back(), false);
  return held;
}

}  // namespace plughost
