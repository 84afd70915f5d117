/*
 * Checks a leftover report from the worker before any of it is used. A count, kind, flag, cause or
 * text that makes no sense replaces the whole reading with one that holds only the wrong message.
 * Items are copied one at a time as they pass. The unseen and dropped counts and the module are
 * taken only after every item has passed.
 */
#include "tools/hostkit/supervisor/leftover_reader.h"

#include "tools/strings/hex.h"
#include "tools/strings/terminated.h"

namespace hostkit {
LeftoverReading ReadLeftovers(const LeftoverReport& shared, std::uint32_t exportCount) {
  LeftoverReading reading;
  // Builds a fresh reading, so items already checked are not returned alongside the error.
  const auto wrong = [&](std::string text) {
    LeftoverReading bad;
    bad.wrong = std::move(text);
    return bad;
  };
  // Checked before the loop, because count bounds the index into items.
  if (shared.count > LeftoverCapacity) {
    return wrong("the report of what the plug-in left counts " + std::to_string(shared.count) +
                 " findings");
  }
  if (!strings::Terminated(shared.module, sizeof shared.module)) {
    return wrong("the report of what the plug-in left names a module with no end");
  }
  for (std::uint32_t i = 0; i < shared.count; ++i) {
    const Leftover& item = shared.items[i];
    if (item.kind == 0 || item.kind >= LeftoverKindCount) {
      return wrong("a finding of what the plug-in left is of kind " + std::to_string(item.kind) +
                   ", which the worker has not");
    }
    // Each flag must be 0 or 1, and the message shows the two ORed together.
    if (item.hasAddress > 1 || item.hasCause > 1) {
      return wrong("a finding of what the plug-in left has a flag of " +
                   strings::Hex(item.hasAddress | item.hasCause, 8));
    }
    if (item.hasCause == 1 &&
        (item.causeFunction >= exportCount || item.causeCount > LeftoverCauseArguments)) {
      return wrong("a finding of what the plug-in left names a call of nothing");
    }
    if (!strings::Terminated(item.detail, sizeof item.detail)) {
      return wrong("a finding of what the plug-in left has a text with no end");
    }
    reading.items.push_back(item);
  }
  // Builds a mask with one bit for each kind from Thread to ConsoleHandler.
  std::uint32_t runnable = 0;
  for (auto kind = static_cast<std::uint32_t>(LeftoverKind::Thread);
       kind <= static_cast<std::uint32_t>(LeftoverKind::ConsoleHandler); ++kind) {
    runnable |= 1u << kind;
  }
  // unseenKinds may name only kinds in that mask, and it must be nonzero exactly when unseen is.
  if ((shared.unseenKinds & ~runnable) != 0 || (shared.unseen == 0) != (shared.unseenKinds == 0)) {
    return wrong("the report of what the plug-in left counts " + std::to_string(shared.unseen) +
                 " registrations unseen, of kinds " + strings::Hex(shared.unseenKinds, 8));
  }
  reading.unseen = shared.unseen;
  reading.unseenKinds = shared.unseenKinds;
  reading.dropped = shared.dropped;
  reading.module = shared.module;
  return reading;
}

}  // namespace hostkit
