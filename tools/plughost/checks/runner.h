#pragma once

// Runs the checks of the registry on one plug-in: each against a fresh load in a fresh worker,
// a check that cannot run a SKIP with why, a worker lost during a check that check's FAIL, keys
// that came outside any call a finding of the check that saw them.

#include <cstdint>
#include <functional>
#include <string>

#include "tools/plughost/command_line.h"
#include "tools/plughost/reports/check_report.h"

namespace plughost {

// Callable from any thread (a console's Ctrl+C handler): the check running ends as soon as it can,
// and the checks still to run are not run but reported as such.
void InterruptChecks();
bool ChecksInterrupted();

PluginReport RunChecks(const CommandLine& commandLine, const std::string& path, std::uint32_t seed,
                       const std::function<bool(const std::string& check)>& selected,
                       const std::function<void(const std::string& check, const Finding&)>& shown);

}  // namespace plughost
