#pragma once

// plughost as a user runs it: each command in its own process, its output and exit status
// checked, and no key ever left down afterwards.

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "tests/wine/run_program.h"

class Plughost : public ::testing::Test {
 protected:
  static ProgramRun Run(const std::string& arguments, const std::string& input = "");
};

bool Contains(const std::string& text, const std::string& part);
std::size_t Occurrences(const std::string& text, const std::string& part);

// What no run may show: the runtime's own crash report instead of plughost's line.
void ExpectNoCrashReport(const ProgramRun& run, const std::string& what);

// How the sample plug-ins' write to address 8 is reported. Wine's 32-bit loader run by qemu-user
// (MORLUNE_WINE_VIA, from the Wine fixture) turns that fault into an illegal instruction, at the
// same place, with no address written to.
std::string WriteToAddress8();

// The lines of the file that the environment variable `variable` names (a Unix path is read
// through Wine's Z: drive); nothing when it is not set.
std::optional<std::vector<std::string>> LinesOfFileNamedBy(const char* variable);

// The lines of the README between <!-- NAME begin --> and <!-- NAME end -->.
std::string ReadmeBlock(const std::string& name);
