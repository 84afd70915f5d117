/*
 * Plays a held button against a PluginSession: the press, repeats at a fixed pace until the hold
 * time has passed, then the release. Each call is followed by a collect that keeps keys down,
 * except the release's, which lets them go. Late keys and messages from consecutive collects are
 * merged when they share a cause, then turned into text with whether a thread sent them.
 */
#include "tools/plughost/session/held_press.h"

#include <utility>

#include "tools/plughost/session/late_keys_text.h"
#include "tools/plughost/session/wait_until.h"

namespace plughost {
namespace {

// Two late batches share a cause only when both have a startedBy with the same call serial and the
// same origin; batches with no startedBy never match.
bool SameCause(const PluginSession::LateKeys& a, const PluginSession::LateKeys& b) {
  return a.startedBy && b.startedBy && a.startedBy->serial == b.startedBy->serial &&
         a.startedBy->by == b.startedBy->by;
}

}  // namespace

HeldPress HoldPress(PluginSession& plugin, const std::vector<HandleKeyCall>& calls,
                    std::uint32_t holdMs, std::uint32_t repeatEveryMs) {
  HeldPress held;
  // What came late, a cause at a time: one timer's keys may reach plughost's hook over two
  // collects on a slow machine, and are told as the one sequence they are.
  std::vector<PluginSession::LateKeys> lates;
  const auto call = [&](const HandleKeyCall& event, bool holding) {
    for (const GuardedResult& result : plugin.HandleKeys({event})) held.results.push_back(result);
    PluginSession::Injected& injected = held.release;
    // Each collect overwrites `release`, so it ends up holding only the last collect made, the
    // release's when the hold ran its course.
    injected = {};
    held.hooked = holding ? plugin.CollectHolding(injected) : plugin.Collect(injected);
    PluginSession::LateKeys& late = injected.late;
    if (late.events.empty() && late.messages.empty()) return held.hooked;
    if (!lates.empty() && SameCause(lates.back(), late)) {
      lates.back().events.insert(lates.back().events.end(), late.events.begin(), late.events.end());
      lates.back().messages.insert(lates.back().messages.end(), late.messages.begin(),
                                   late.messages.end());
    } else {
      lates.push_back(late);
    }
    return held.hooked;
  };
  const ULONGLONG pressedAt = GetTickCount64();
  // `calls` must hold the press, a repeat and the release as front, [1] and back. With holdMs 500
  // and repeatEveryMs 100, repeats go at 100, 200, 300 and 400 ms and the release at 500; a
  // collect that returns false stops every later call, the release included.
  if (call(calls.front(), true)) {
    bool hooked = true;
    for (ULONGLONG at = pressedAt + repeatEveryMs; hooked && at < pressedAt + holdMs;
         at += repeatEveryMs) {
      WaitUntil(at);
      hooked = call(calls[1], true);
    }
    if (hooked) {
      WaitUntil(pressedAt + holdMs);
      call(calls.back(), false);
    }
  }
  for (const PluginSession::LateKeys& late : lates) {
    const bool byThread =
        !late.startedBy || late.startedBy->by == hostkit::KeyOrigin::StartedThread;
    held.deferred.push_back({LateKeysText(late), byThread});
  }
  return held;
}

}  // namespace plughost
