// The sample plug-ins for other applications, which use more of the host's interface than
// Morlune.dll does: each loads and shows its exports, the optional sixth among them.

#include <gtest/gtest.h>

#include <string>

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
  }
  const ProgramRun sixth = Run("info UseWhenNotInFocusPlugin.dll");
  EXPECT_EQ(sixth.exitCode, 0u) << sixth.err;
  EXPECT_TRUE(Contains(sixth.out,
                       "  @1 AreYouInFocus\n  @2 Configure\n  @3 EnumerateProgrammableFunction\n"
                       "  @4 HandleKey\n  @5 UseWhenNotInFocus\n  @6 WhatKeysDoYouWant\n"))
      << sixth.out;
}

}  // namespace
