#pragma once

// A button held as the host holds it: the press, repeats at the host's pace for as long as it is
// held, then the release, the plug-in's timers and windows served meanwhile. keymap and check
// hold a button whose press sets something going this way, for what a long press does.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/plughost/session/plugin_session.h"

namespace plughost {

struct HeldPress {
  std::vector<GuardedResult> results;  // the press, each repeat, the release, as far as made
  // What the plug-in's timers, windows and threads did after their calls returned, in words;
  // whether a thread did it (which the sweeps report already).
  struct Deferred {
    std::string text;
    bool byThread;
  };
  std::vector<Deferred> deferred;
  PluginSession::Injected release;  // the release's collect: its keys, and what was still down
  bool hooked = true;               // false when plughost's hook never caught up
};

// `calls`: the press, one repeat and the release, as Calls() makes them.
HeldPress HoldPress(PluginSession& plugin, const std::vector<HandleKeyCall>& calls,
                    std::uint32_t holdMs, std::uint32_t repeatEveryMs);

}  // namespace plughost
