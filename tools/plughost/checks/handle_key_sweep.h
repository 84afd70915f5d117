#pragma once

// HandleKey on every key code in states 1 and 2 and on a spread of other states, upper halves
// and first arguments, with every result and every injected key looked at.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/checks/context.h"
#include "tools/plughost/host/sweep_plan.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// What a list of HandleKey calls did, call by call: for comparing two runs.
struct CallOutcome {
  std::uint32_t handled;
  std::string trace;
  bool operator==(const CallOutcome&) const = default;
};

// Waits `SettleMs`, then takes in what came meanwhile: late keys, noted as such in `plugin`.
void Settle(PluginSession& plugin);

// Makes the calls, reports one finding (or one per problem) in `context`, and returns the calls
// that returned non-zero, and whether the host's own (the first HostCallCount) were all made
// before the budget ended the sweep. A call is blamed for keys only when the worker's log says
// it sent them, or, made again alone after a quiet pause, it sends them again; keys that no
// call sends again are noted in `plugin` as late keys and blamed on none.
SweepResult SweepHandleKey(CheckContext& context, const std::vector<HandleKeyCall>& calls,
                           std::uint32_t functions);

// The checks: every call of the sweep with a window of the target class, and with none.
void CheckHandleKeyWithTarget(CheckContext& context);
void CheckHandleKeyWithoutTarget(CheckContext& context);

// Each call made, and synced, on its own; keys that came outside the calls count for none. Fewer
// than asked once the session's deadline has passed.
std::vector<CallOutcome> Replay(PluginSession& plugin, const std::vector<HandleKeyCall>& calls);

}  // namespace plughost
