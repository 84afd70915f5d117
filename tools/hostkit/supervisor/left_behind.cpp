/*
 * Turns each leftover of a checked report into a LeftBehind: its sentence, the call that caused
 * it, its module place and an identity string. It then adds one line for registrations not
 * recorded and one for findings dropped.
 */
#include "tools/hostkit/supervisor/left_behind.h"

#include <string>
#include <utility>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/words/leftover_text.h"
#include "tools/hostkit/words/module_place.h"

namespace hostkit {

std::vector<LeftBehind> DescribeLeftBehind(
    const LeftoverReading& found, const std::function<std::string(std::int32_t)>& describeSerial) {
  std::vector<LeftBehind> described;
  for (const Leftover& item : found.items) {
    std::string cause;
    if (item.hasCause == 1) {
      // causeFunction indexes PluginExportNames; ReadLeftovers has already checked it against the
      // export count.
      cause =
          FormatCall(PluginExportNames[item.causeFunction], item.causeArguments, item.causeCount);
    }
    LeftBehind left;
    left.kind = static_cast<LeftoverKind>(item.kind);
    left.text = LeftoverText(item, found.module, cause);
    // The identity leaves out the cause, so the same leftover found after different calls compares
    // equal. For example, kind 3 at offset 4660 with detail WH_KEYBOARD_LL gives
    // "3:4660:WH_KEYBOARD_LL", and "-" takes the offset's place when there is none.
    left.identity = std::to_string(item.kind) + ":" +
                    (item.hasAddress == 1 ? std::to_string(item.offset) : std::string("-")) + ":" +
                    item.detail;
    // Serial 0 means no reload's unload found the leftover, so unload stays empty.
    if (item.unloadSerial != 0) left.unload = describeSerial(item.unloadSerial);
    left.cause = cause;
    if (item.hasAddress == 1) left.place = ModulePlace(found.module, item.offset);
    left.detail = item.detail;
    described.push_back(std::move(left));
  }
  if (found.unseen > 0) {
    LeftBehind unseen;
    unseen.kind = LeftoverKind::None;
    unseen.text = UnseenText(found.unseen, found.unseenKinds);
    unseen.identity = "unseen:" + std::to_string(found.unseenKinds);
    described.push_back(std::move(unseen));
  }
  if (found.dropped > 0) {
    LeftBehind more;
    more.kind = LeftoverKind::None;
    more.text = "and " + std::to_string(found.dropped) + " more things left behind, not listed";
    more.identity = "dropped";
    described.push_back(std::move(more));
  }
  return described;
}

}  // namespace hostkit
