#pragma once

// The report of what a plug-in left behind, read from the worker's reply as untrusted.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostkit/channel/leftover_report.h"

namespace hostkit {

struct LeftoverReading {
  std::vector<Leftover> items;  // checked, texts terminated
  std::uint32_t dropped = 0;
  std::uint32_t unseen = 0;       // registrations the worker had no room to record
  std::uint32_t unseenKinds = 0;  // 1 << LeftoverKind of each, kinds that run the plug-in's code
  std::string module;
  std::string wrong;  // set, and nothing else, when the report makes no sense
};

// `exportCount`: the exports a cause can name.
LeftoverReading ReadLeftovers(const LeftoverReport& shared, std::uint32_t exportCount);

}  // namespace hostkit
