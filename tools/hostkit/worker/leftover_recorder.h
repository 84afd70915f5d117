#pragma once

// Appends what a plug-in left to the report of one look at its module: each finding once, with
// its place in the module and the call that left it where they are known.

#include <cstdint>
#include <optional>
#include <string>

#include "tools/hostkit/channel/leftover_report.h"
#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/worker/module_range.h"

namespace hostkit {

struct LeftoverRecorder {
  // Names `range`'s module in `report`. `unloadSerial`: the reload call that unloaded it, or 0.
  LeftoverRecorder(const ModuleRange& range, std::int32_t unloadSerial, LeftoverReport& report);

  // `address` counts where it is in the module; one found already is not added again.
  void Add(LeftoverKind kind, const void* address, const std::optional<worker::Call>& cause,
           const std::string& detail = {}) const;

  const ModuleRange& range;
  std::int32_t unloadSerial;
  LeftoverReport& report;
};

}  // namespace hostkit
