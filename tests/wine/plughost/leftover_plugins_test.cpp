// What a plug-in leaves behind once the host unloads it: check names each thing with the call that
// made it and where it points in the DLL; the same things undone within the call are nothing.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

TEST_F(Plughost, CheckNamesWhatAPluginLeavesBehind) {
  struct Case {
    const char* dll;
    const char* checks;
    unsigned exitCode;
    std::vector<std::string> lines;
    const char* options = "";
  };
  const std::string unload = "  unload                  ";
  const Case cases[] = {
      {"LeftThreadPlugin.dll",
       "unload",
       1,
       {"FAIL" + unload + "HandleKey(0, 5, 1) started a thread (LeftThreadPlugin.dll+0x",
        ") still running after the DLL was unloaded (found unloading it after \"unload\")\n"}},
      // Its thread runs on into the unloaded DLL and crashes the worker as it is looked for: put
      // down to the call that started it, the crash placed in the DLL that was there.
      {"LeftPollingThreadPlugin.dll",
       "unload",
       1,
       {"FAIL" + unload +
            "HandleKey(0, 5, 1) started a thread still running after the DLL was unloaded, which "
            "crashed: ",
        "LeftPollingThreadPlugin.dll+0x", " (unloaded) (found unloading it after \"unload\")\n"}},
      // Its hook is served between calls, as the host's thread serves it, and holds up no key:
      // the sweep passes, and only the hook left behind is a fault.
      {"LeftHookPlugin.dll",
       "target open|unload",
       1,
       {"PASS  HandleKey, target open  all ",
        "FAIL" + unload +
            "HandleKey(0, 5, 1) installed a WH_KEYBOARD_LL hook (LeftHookPlugin.dll+0x",
        "), not removed when the DLL was unloaded"}},
      {"LeftTimerPlugin.dll",
       "unload",
       1,
       {"FAIL" + unload + "HandleKey(0, 5, 1) set a timer (LeftTimerPlugin.dll+0x",
        ") still running after the DLL was unloaded"}},
      // Its thread holds the DLL, and the look for it outlasts a short time limit of the
      // plug-in's calls: plughost's own wait, which that limit does not end.
      {"HoldingThreadPlugin.dll",
       "unload",
       1,
       {"FAIL" + unload + "HandleKey(0, 5, 1) started a thread (HoldingThreadPlugin.dll+0x",
        "WARN" + unload + "the DLL is still loaded after the host's FreeLibrary"},
       "--timeout 2 "},
      {"LeftWindowPlugin.dll",
       "unload",
       1,
       {"FAIL" + unload +
            "HandleKey(0, 5, 1) created a window of class \"LeftoverSampleWindow\" "
            "(LeftWindowPlugin.dll+0x",
        ") still there after the DLL was unloaded",
        "FAIL" + unload +
            "HandleKey(0, 5, 1) registered the window class \"LeftoverSampleWindow\" "
            "(LeftWindowPlugin.dll+0x"}},
      {"LeftDirectoryPlugin.dll",
       "unload",
       0,
       {"WARN" + unload + "the plug-in changed the current directory, from \"",
        "\\windows\", and did not restore it"}},
      {"LeftOwnerPlugin.dll",
       "Configure|unload",
       1,
       {"FAIL  Configure               Configure(0x",
        ") left the owner window the host gave it disabled after it returned\n",
        ") subclassed the owner window the host gave it (LeftOwnerPlugin.dll+0x",
        "FAIL" + unload + "Configure(0x",
        ") subclassed plughost's owner window (LeftOwnerPlugin.dll+0x",
        "), still so after the DLL was unloaded (found unloading it after \"Configure\")\n"}},
  };
  for (const Case& c : cases) {
    const std::string arguments =
        std::string("check --seed 1 ") + c.options + "--include \"" + c.checks + "\" " + c.dll;
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << arguments << "\n" << run.out << run.err;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Contains(run.out, line)) << arguments << "\nexpected: " << line << "\nin:\n"
                                           << run.out;
    }
    EXPECT_FALSE(Contains(run.out, "is there a desktop")) << arguments << "\n" << run.out;
    ExpectNoCrashReport(run, arguments);
  }
}

}  // namespace
