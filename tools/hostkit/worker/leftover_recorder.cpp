/*
 * Keeps the report of one look at an unloaded module: the constructor names the module, and Add
 * appends a finding unless an equal one is already there, counting past the report's fixed
 * capacity instead of growing it.
 */
#include "tools/hostkit/worker/leftover_recorder.h"

#include <algorithm>
#include <cstdio>

namespace hostkit {

LeftoverRecorder::LeftoverRecorder(const ModuleRange& range, std::int32_t unloadSerial,
                                   LeftoverReport& report)
    : range(range), unloadSerial(unloadSerial), report(report) {
  std::snprintf(report.module, sizeof report.module, "%s", range.name);
}

void LeftoverRecorder::Add(LeftoverKind kind, const void* address,
                           const std::optional<worker::Call>& cause,
                           const std::string& detail) const {
  // One a reload of every series leaves is one finding.
  const bool inside = address != nullptr && range.Contains(address);
  // An address outside the module keeps offset 0 and no address flag; inside, base 0x10000000 and
  // address 0x10001234 give offset 0x1234.
  const auto offset =
      inside ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - range.base)
             : 0;
  // Equal means the same kind, place and detail; cause and unload serial are not compared, so the
  // first finding recorded is the one kept.
  for (std::uint32_t i = 0; i < report.count; ++i) {
    const Leftover& kept = report.items[i];
    if (kept.kind == static_cast<std::uint32_t>(kind) && kept.hasAddress == (inside ? 1 : 0) &&
        kept.offset == offset && detail == kept.detail) {
      return;
    }
  }
  if (report.count >= LeftoverCapacity) {
    ++report.dropped;
    return;
  }
  Leftover& item = report.items[report.count++];
  item = {};
  item.kind = static_cast<std::uint32_t>(kind);
  item.hasAddress = inside ? 1 : 0;
  item.offset = offset;
  if (cause) {
    item.hasCause = 1;
    item.causeFunction = cause->function;
    // Only the first LeftoverCauseArguments arguments of the call fit in the item.
    item.causeCount = std::min(cause->count, LeftoverCauseArguments);
    std::copy_n(cause->arguments, item.causeCount, item.causeArguments);
  }
  item.unloadSerial = unloadSerial;
  std::snprintf(item.detail, sizeof item.detail, "%s", detail.c_str());
}

}  // namespace hostkit
