// The sample plug-ins for other applications, which use more of the host's interface than
// Morlune.dll does: each loads and shows its exports, the optional sixth among them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

TEST_F(Plughost, InfoLoadsEachInterfaceSample) {
  const std::string fiveExports =
      "  @1 AreYouInFocus\n  @2 Configure\n  @3 EnumerateProgrammableFunction\n  @4 HandleKey\n"
      "  @5 WhatKeysDoYouWant\n";
  for (const char* dll :
       {"BridgePlugin.dll", "DialogTitlePlugin.dll", "ForegroundPlugin.dll", "FunctionsPlugin.dll",
        "UnreadableFunctionPlugin.dll", "UnterminatedFunctionPlugin.dll",
        "EndlessFunctionsPlugin.dll", "ChangingFunctionsPlugin.dll", "HoldPlugin.dll",
        "HoldStuckPlugin.dll", "ConfigureDialogPlugin.dll", "EverythingPlugin.dll",
        "WrongGroupPlugin.dll", "SlowKeyPlugin.dll"}) {
    const ProgramRun run = Run(std::string("info ") + dll);
    EXPECT_EQ(run.exitCode, 0u) << dll << "\n" << run.err;
    EXPECT_TRUE(Contains(run.out, fiveExports)) << dll << "\n" << run.out;
    EXPECT_FALSE(Contains(run.out, "UseWhenNotInFocus")) << dll << "\n" << run.out;
  }
  // Its answer where it is exported; under a decorated name the host does not find it.
  const struct {
    const char* dll;
    const char* sixth;
    const char* answer;  // null: none shown
  } sixths[] = {
      {"UseWhenNotInFocusPlugin.dll", "UseWhenNotInFocus", "UseWhenNotInFocus              1\n"},
      {"DecoratedUseWhenNotInFocusPlugin.dll", "UseWhenNotInFocus@0", nullptr},
  };
  for (const auto& c : sixths) {
    const ProgramRun run = Run(std::string("info ") + c.dll);
    EXPECT_EQ(run.exitCode, 0u) << c.dll << "\n" << run.err;
    EXPECT_TRUE(Contains(run.out,
                         "  @1 AreYouInFocus\n  @2 Configure\n"
                         "  @3 EnumerateProgrammableFunction\n  @4 HandleKey\n  @5 " +
                             std::string(c.sixth) + "\n  @6 WhatKeysDoYouWant\n"))
        << c.dll << "\n"
        << run.out;
    EXPECT_EQ(Contains(run.out, "UseWhenNotInFocus  "), c.answer != nullptr) << run.out;
    if (c.answer != nullptr) {
      EXPECT_TRUE(Contains(run.out, c.answer)) << run.out;
    }
  }
}

// The optional sixth is listed and probed where it is exported, and its answer checked; the
// checks of a plug-in without it read as they always have.
TEST_F(Plughost, CheckTakesInTheOptionalExport) {
  const char* const checks = "check --seed 1 --include \"^(exports|cdecl|AreYouInFocus)$\" ";
  const struct {
    const char* dll;
    bool sixth;
    std::vector<std::string> lines;
  } cases[] = {
      {"UseWhenNotInFocusPlugin.dll",
       true,
       {"PASS  exports                 AreYouInFocus, Configure, EnumerateProgrammableFunction, "
        "HandleKey, WhatKeysDoYouWant, and the optional UseWhenNotInFocus\n",
        "PASS  cdecl                   5 exports in 12 calls: ",
        "NOTE  AreYouInFocus           UseWhenNotInFocus 1 on all 6 calls: the host sends it its "
        "keys even when it is not in focus\n"}},
      {"GoodPlugin.dll",
       false,
       {"PASS  exports                 AreYouInFocus, Configure, EnumerateProgrammableFunction, "
        "HandleKey, WhatKeysDoYouWant\n",
        "PASS  cdecl                   4 exports in 11 calls: "}},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run(checks + std::string(c.dll));
    EXPECT_EQ(run.exitCode, 0u) << c.dll << "\n" << run.out << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Contains(run.out, line)) << c.dll << "\nexpected: " << line << "\nin:\n"
                                           << run.out;
    }
    EXPECT_EQ(Contains(run.out, "UseWhenNotInFocus"), c.sixth) << run.out;
  }
}

}  // namespace
