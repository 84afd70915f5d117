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
  std::string module;
  std::string wrong;  // set, and nothing else, when the report makes no sense
};

// `exportCount`: the exports a cause can name.
LeftoverReading ReadLeftovers(const LeftoverReport& shared, std::uint32_t exportCount);

}  // namespace hostkit
