// check on correct plug-ins, its seeds, its selection of checks and its tally of plug-ins.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

TEST_F(Plughost, CheckPassesACorrectPlugin) {
  // LeftNothingPlugin does what leaves something behind and undoes it within the call.
  for (const char* dll : {"Morlune.dll", "GoodPlugin.dll", "LeftNothingPlugin.dll"}) {
    const ProgramRun run = Run(std::string("check --seed 1 ") + dll);
    EXPECT_EQ(run.exitCode, 0u) << dll << "\n" << run.out << run.err;
    EXPECT_FALSE(Contains(run.out, "FAIL  ")) << run.out;
    EXPECT_FALSE(Contains(run.out, "WARN  ")) << run.out;
    EXPECT_TRUE(Contains(run.out, std::string(dll) + ": ")) << run.out;
    EXPECT_FALSE(Contains(run.out, "SKIP  ")) << run.out;
    EXPECT_TRUE(Contains(run.out, "NOTE  imports ")) << run.out;
    for (const char* check :
         {"file", "ASLR and DEP", "exports", "load", "cdecl", "WhatKeysDoYouWant",
          "programmable functions", "HandleKey, target open", "HandleKey, no target",
          "event sequences", "AreYouInFocus", "Configure", "reload", "call times", "unload"}) {
      EXPECT_TRUE(Contains(run.out, "PASS  " + std::string(check) + " ")) << check << "\n"
                                                                          << run.out;
    }
  }
}

// The event sequences of a run are replayed from its seed: the same series fail the same way.
TEST_F(Plughost, CheckReplaysItsEventSequencesFromTheSeed) {
  // A replay of a run that found nothing would show nothing: this seed's 300 presses find the
  // fault, whatever the machine's speed.
  const std::string options = "check --include sequences --events 300 --budget none ";
  const ProgramRun first = Run(options + "--seed 2 SequencePlugin.dll");
  ASSERT_TRUE(Contains(first.out, "FAIL  event sequences ")) << first.out;
  EXPECT_EQ(first.exitCode, 1u) << first.out << first.err;
  const std::size_t at = first.out.find("; seed ");
  ASSERT_NE(at, std::string::npos) << first.out;
  const std::string seed = first.out.substr(at + 7, first.out.find('\n', at) - at - 7);
  const ProgramRun again = Run(options + "--seed " + seed + " SequencePlugin.dll");
  EXPECT_EQ(again.out, first.out);
  EXPECT_EQ(again.exitCode, first.exitCode);
}

// A sweep the budget ended early says nothing about the buttons it never pressed: the plug-in
// acts on OK alone, and its calls are slow enough that no sweep within a second reaches it; nor
// about the messages of the calls it never made. Its 20 ms a call keep no host waiting.
TEST_F(Plughost, CheckDrawsNoConclusionFromWhatTheBudgetLeftOut) {
  const ProgramRun run =
      Run("check --seed 1 --budget 1 --include \"target open|sequences|window messages|call "
          "times\" SlowClockPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  // The budget did cut the sweep, and said so: otherwise there is nothing left out to conclude
  // from. Finding the window may take the whole share, before the sweep's first call.
  const bool swept = Contains(run.out, "NOTE  HandleKey, target open  cut by the budget after ");
  EXPECT_TRUE(swept || Contains(run.out, "SKIP  HandleKey, target open  cut by the budget "))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "yet acts on none of those keys")) << run.out;
  EXPECT_FALSE(Contains(run.out, "it acts on no button with the target open")) << run.out;
  // However few series it played, that is said: never a bare PASS.
  EXPECT_TRUE(Contains(run.out, "  event sequences         cut by the budget ")) << run.out;
  // Silent in the calls made, which is all it can say; nothing, where none were made.
  EXPECT_TRUE(swept ? Contains(run.out, " calls the budget let the sweeps make (of ")
                    : Contains(run.out, "SKIP  window messages         cut by the budget before"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "PASS  call times              no HandleKey call took 100 ms or "))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "WARN  ")) << run.out;
}

// Every export of the plug-in takes 250 ms: the watch for its windows alone outlasts 10 s. The
// check it cuts says where, every check after it says it was not run, and none passes. Where the
// time went is said, and a HandleKey call that keeps a held button's next event waiting is
// named, once it is as slow made again alone past the budget.
TEST_F(Plughost, CheckKeepsToItsBudgetAndSaysWhatItCut) {
  const ProgramRun run = Run("check --seed 1 --budget 10 SlowEveryCallPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string notRun = "cut by the budget before it began: the 10 s ran out in \"target\"";
  const struct {
    const char* check;
    std::string said;
  } cases[] = {
      {"target", "cut by the budget after "},
      {"cdecl", notRun},
      {"programmable functions", notRun},
      {"HandleKey, target open", notRun},
      {"event sequences", notRun},
      {"Configure", notRun},
      {"reload", notRun},
      {"unload", "cut by the budget before its own round of calls"},
  };
  for (const auto& c : cases) {
    std::string name = c.check;
    name.resize(std::max<std::size_t>(name.size() + 1, 24), ' ');
    EXPECT_TRUE(Contains(run.out, "\nSKIP  " + name + c.said)) << c.check << "\n" << run.out;
    EXPECT_FALSE(Contains(run.out, "PASS  " + name)) << c.check << "\n" << run.out;
  }
  EXPECT_TRUE(Contains(run.out, "\nNOTE  call times              ")) << run.out;
  EXPECT_TRUE(Contains(run.out, " of the check's ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "\nWARN  call times              HandleKey(")) << run.out;
  EXPECT_TRUE(Contains(run.out, " made again alone; ")) << run.out;
  EXPECT_TRUE(Contains(run.out, "took 100 ms or more: at Windows' default keyboard repeat"))
      << run.out;
}

// What a build pipeline sets: which checks run, whether a WARN fails, several plug-ins at once,
// how long each may take.
TEST_F(Plughost, CheckSelectsChecksAndTalliesPlugins) {
  const ProgramRun chosen =
      Run("check --include \"^(file|exports|load)$\" --exclude load --budget none Morlune.dll");
  EXPECT_EQ(chosen.exitCode, 0u) << chosen.out << chosen.err;
  EXPECT_EQ(
      chosen.out,
      "PASS  file                    32-bit Windows DLL (i386)\n"
      "PASS  exports                 AreYouInFocus, Configure, EnumerateProgrammableFunction, "
      "HandleKey, WhatKeysDoYouWant\n"
      "Morlune.dll: 2 PASS, 0 WARN, 0 FAIL, 0 SKIP\n");

  // A target class of the plug-in's own: GoodPlugin looks for Morlune's, so it sees none.
  const std::string warned = "--include AreYouInFocus --target-class SomeOtherApp GoodPlugin.dll";
  const ProgramRun other = Run("check " + warned);
  EXPECT_EQ(other.exitCode, 0u);
  EXPECT_TRUE(Contains(other.out, "WARN  AreYouInFocus           0 with a \"SomeOtherApp\" window"))
      << other.out;
  EXPECT_EQ(Run("check --warnings-as-errors " + warned).exitCode, 1u);

  // A folder stands for every DLL in it; one of the two fails.
  const ProgramRun folder = Run("check --include exports Morlune.dll TwoPlugins");
  EXPECT_EQ(folder.exitCode, 1u) << folder.out;
  EXPECT_TRUE(Contains(folder.out, "\nGoodPlugin.dll: 1 PASS, 0 WARN, 0 FAIL, 0 SKIP\n"))
      << folder.out;
  EXPECT_TRUE(Contains(folder.out, "\nMissingExportPlugin.dll: 0 PASS, 0 WARN, 1 FAIL, 0 SKIP\n"))
      << folder.out;
  EXPECT_TRUE(Contains(folder.out, "\n\n3 plug-ins checked: 2 passed, 1 failed\n")) << folder.out;
}

}  // namespace
