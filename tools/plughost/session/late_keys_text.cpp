#include "tools/plughost/session/late_keys_text.h"

#include <cstdint>
#include <vector>

#include "tools/keytrace/key_trace.h"

namespace plughost {

std::string LateKeysText(const PluginSession::LateKeys& late) {
  if (late.events.empty()) return {};
  if (late.startedBy) {
    keytrace::HeldKeys held;
    held.Apply(late.events);
    const std::vector<std::uint8_t> down = held.Down();
    return StartedThreadText(late.startedBy->call, late.events, late.startedBy->msAfterReturn) +
           (down.empty() ? "" : "; they " + LeftDownText(down));
  }
  std::string text = keytrace::FormatTrace(late.events) + " came while no call was running";
  if (!late.lastCall.empty()) {
    text += ", " + std::to_string(late.msAfterReturn) + " ms after " + late.lastCall + " returned";
  }
  return text;
}

}  // namespace plughost
