// The README's tables are what plughost and the DLL really do.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

// The README's key map is what the DLL really does.
TEST_F(Plughost, KeymapMatchesTheReadme) {
  const std::string documented = ReadmeBlock("keymap");
  ASSERT_FALSE(documented.empty()) << "no key map between the keymap markers in the README";
  const ProgramRun run = Run("keymap Morlune.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, documented);
}

// The README's table of checks is check's own list.
TEST_F(Plughost, ChecksMatchTheReadme) {
  std::istringstream documented(ReadmeBlock("checks"));
  std::string listed;
  for (std::string row; std::getline(documented, row);) {
    // | `name` | description |
    const std::size_t nameEnd = row.find("` | ");
    if (row.rfind("| `", 0) != 0 || nameEnd == std::string::npos) continue;
    char name[32];
    std::snprintf(name, sizeof name, "%-24s", row.substr(3, nameEnd - 3).c_str());
    listed += name + row.substr(nameEnd + 4, row.size() - nameEnd - 6) + "\n";
  }
  ASSERT_FALSE(listed.empty()) << "no table between the checks markers in the README";
  const ProgramRun run = Run("check --list");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, listed);
}

}  // namespace
