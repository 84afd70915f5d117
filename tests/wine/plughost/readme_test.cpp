// The README's tables and the install note's key map are what plughost and the DLL really do.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <sstream>
#include <string>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

// The install note's key map: the lines after "Key map", up to a blank line.
std::string InstallNoteKeyMap() {
  const auto lines = LinesOfFileNamedBy("MORLUNE_INSTALL_NOTE");
  if (!lines) return "MORLUNE_INSTALL_NOTE is not set";
  std::string block;
  bool inside = false;
  for (const std::string& line : *lines) {
    if (inside && line.empty()) break;
    if (inside) block += line + "\n";
    inside = inside || line.rfind("Key map", 0) == 0;
  }
  return block;
}

// The README's key map and the install note's are what the DLL really does: the note's in plain
// text, "  BUTTON  KEYSTROKES" a line.
TEST_F(Plughost, KeymapMatchesTheReadmeAndTheInstallNote) {
  const std::string documented = ReadmeBlock("keymap");
  ASSERT_FALSE(documented.empty()) << "no key map between the keymap markers in the README";
  const ProgramRun run = Run("keymap Morlune.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, documented);

  std::istringstream rows(run.out);
  std::string expected;
  for (std::string row; std::getline(rows, row);) {
    // | Button | Key code | Keystrokes |
    const std::size_t first = row.find(" | ");
    const std::size_t second = row.find(" | ", first + 3);
    if (row.rfind("| ", 0) != 0 || second == std::string::npos ||
        row.find("Key code") != std::string::npos) {
      continue;
    }
    char line[128];
    std::snprintf(line, sizeof line, "  %-21s %s\n", row.substr(2, first - 2).c_str(),
                  row.substr(second + 3, row.size() - second - 5).c_str());
    expected += line;
  }
  EXPECT_EQ(InstallNoteKeyMap(), expected);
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
