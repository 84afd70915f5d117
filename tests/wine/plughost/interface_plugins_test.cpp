// The sample plug-ins for other applications, which use more of the host's interface than
// Morlune.dll does: each loads and shows its exports, the optional sixth among them; the correct
// ones pass check, each with the window it looks for as its target.

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

TEST_F(Plughost, InfoLoadsEachInterfaceSample) {
  const std::string fiveExports =
      "  @1 AreYouInFocus\n  @2 Configure\n  @3 EnumerateProgrammableFunction\n  @4 HandleKey\n"
      "  @5 WhatKeysDoYouWant\n";
  const struct {
    const char* dll;
    const char* line;  // null: none beyond the exports
  } fives[] = {
      {"BridgePlugin.dll", nullptr},
      {"DialogTitlePlugin.dll", nullptr},
      {"ForegroundPlugin.dll", nullptr},
      {"FunctionsPlugin.dll",
       "WhatKeysDoYouWant              0x00000482 (bits set: 1 7 10): A to F as programmable "
       "functions, playback, OK\n"},
      // The readable descriptions, past the one that is not.
      {"UnreadableFunctionPlugin.dll",
       "EnumerateProgrammableFunction  4 read whole: Play (Start 0, Stop 1), View (Lyrics 3), "
       "Quit 4; function 2 cannot be read whole (plughost check says more)\n"},
      {"UnterminatedFunctionPlugin.dll", nullptr},
      {"EndlessFunctionsPlugin.dll", nullptr},
      {"ChangingFunctionsPlugin.dll", nullptr},
      {"HoldPlugin.dll", nullptr},
      {"HoldStuckPlugin.dll", nullptr},
      {"ConfigureDialogPlugin.dll", nullptr},
      {"EverythingPlugin.dll", nullptr},
      {"WrongGroupPlugin.dll", nullptr},
      {"SlowKeyPlugin.dll", nullptr},
  };
  for (const auto& c : fives) {
    const ProgramRun run = Run(std::string("info ") + c.dll);
    EXPECT_EQ(run.exitCode, 0u) << c.dll << "\n" << run.err;
    EXPECT_TRUE(Contains(run.out, fiveExports)) << c.dll << "\n" << run.out;
    EXPECT_FALSE(Contains(run.out, "UseWhenNotInFocus")) << c.dll << "\n" << run.out;
    if (c.line != nullptr) {
      EXPECT_TRUE(Contains(run.out, c.line)) << c.dll << "\n" << run.out;
    }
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
      // Always in focus, and wants its keys whatever the focus: no fault.
      {"ForwarderPlugin.dll",
       true,
       {"NOTE  AreYouInFocus           1 on all 6 calls (with a \"ForwardTargetWindow\" window "
        "and without), and UseWhenNotInFocus 1 on all 6: it asks for its keys whatever the "
        "focus, so counting itself always in focus keeps the host's contract\n"}},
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
    EXPECT_FALSE(Contains(run.out, "WARN  ")) << c.dll << "\n" << run.out;
  }
}

// Each keeps the host's contract, in its own way: check finds nothing wrong, and opens the
// window the plug-in looks for, so that the sweeps reach the code behind its focus test.
TEST_F(Plughost, CheckPassesEachInterfaceSample) {
  struct Case {
    const char* dll;
    std::vector<std::string> lines;  // evidence check must show
    const char* checks = nullptr;    // a pattern for --include; null: every check
    // The one WARN it must show, an ECMAScript pattern found in the output; null: none.
    const char* warning = nullptr;
  };
  const Case cases[] = {
      {"BridgePlugin.dll",
       {"NOTE  target                  target: class \"BridgeWindow\", title \"Remote Bridge\", as "
        "the plug-in looks for it\n"}},
      {"DialogTitlePlugin.dll",
       {"NOTE  target                  target: title \"Tuner Control\", as the plug-in looks for "
        "it\n"}},
      {"ForegroundPlugin.dll",
       {"NOTE  target                  target: class \"ForegroundApp\", as the plug-in looks for "
        "it; in front, since it compares it with the foreground window\n"}},
      {"FunctionsPlugin.dll",
       {"PASS  programmable functions  5 programmable functions, the same on a second "
        "enumeration: Play (Start 0, Stop 1), View (Cover 2, Lyrics 3), Quit 4\n"}},
      // Holds a key from a button's press to its release.
      {"HoldPlugin.dll",
       {"NOTE  target                  target: class \"DeckWindow\", as the plug-in looks for "
        "it\n"}},
      // Whatever Configure leaves in EAX is no result; its dialog is plughost's to close.
      // Alone, so that no budget spent before it leaves Configure out.
      {"ConfigureDialogPlugin.dll",
       {"(#32770 \"Clock Settings\"), closed by plughost"},
       "^(target|Configure)$"},
      // Acts on every event of every group: the budget, not the sweep's size, ends it.
      {"EverythingPlugin.dll",
       {"PASS  programmable functions  2 programmable functions, the same on a second "
        "enumeration: All (First 0, Second 1)\n"}},
      // Takes 2 s over one key: within the time limit, and no fault but the host's wait. Any of
      // its calls of key 37 may be the slowest, whatever its upper half: they all take 2 s.
      {"SlowKeyPlugin.dll",
       {"PASS  HandleKey, target open  "},
       nullptr,
       R"(WARN  call times +HandleKey\(0, (37|0x[0-9A-F]{4}0025), )"},
      // Dead code for keys it never gets is no fault, but worth a word.
      {"WrongGroupPlugin.dll",
       {"NOTE  HandleKey, target open  acts on keys of the digits group, which it does not ask "
        "for: the host never sends them (Digit0 to Digit9)\n"}},
  };
  for (const Case& c : cases) {
    std::string arguments = "check --seed 1 --events 300 --budget 20 ";
    if (c.checks != nullptr) arguments += std::string("--include \"") + c.checks + "\" ";
    arguments += c.dll;
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0u) << arguments << "\n" << run.out << run.err;
    for (const char* verdict : {"FAIL  ", "WARN  ", "ERROR  "}) {
      const bool expected = c.warning != nullptr && verdict == std::string("WARN  ");
      EXPECT_EQ(Occurrences(run.out, verdict), expected ? 1u : 0u) << arguments << "\n" << run.out;
    }
    if (c.warning != nullptr) {
      EXPECT_TRUE(std::regex_search(run.out, std::regex(c.warning))) << run.out;
    }
    EXPECT_TRUE(Contains(run.out, std::string("\n") + c.dll + ": ")) << "no summary:\n" << run.out;
    bool unaskedExpected = false;
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(Contains(run.out, line)) << arguments << "\nexpected: " << line << "\nin:\n"
                                           << run.out;
      unaskedExpected = unaskedExpected || Contains(line, "which it does not ask for");
    }
    // A mapped function's index comes as the key: it is no digit the plug-in did not ask for.
    if (!unaskedExpected) {
      EXPECT_FALSE(Contains(run.out, "which it does not ask for")) << arguments << "\n" << run.out;
    }
    ExpectNoCrashReport(run, arguments);
  }
}

// The target named on the command line replaces the one the plug-in looks for, in every
// command that opens one.
TEST_F(Plughost, CommandsTakeTheTargetFromTheCommandLine) {
  struct Case {
    const char* arguments;
    const char* out;  // a part of it
  };
  const Case cases[] = {
      {"press --target DialogTitlePlugin.dll 23", "key 23 -> PgUp\n"},
      {"press --target --target-title \"Tuner Control\" DialogTitlePlugin.dll 23",
       "key 23 -> PgUp\n"},
      {"press --target --target-title Other DialogTitlePlugin.dll 23",
       "key 23 -> not delivered, DialogTitlePlugin.dll is not in focus\n"},
      {"press --target --target-class BridgeWindow --target-title \"Remote Bridge\" "
       "BridgePlugin.dll 30",
       "key 30 -> Up\n"},
      {"info --target --target-title \"Tuner Control\" DialogTitlePlugin.dll",
       "AreYouInFocus                  1\n"},
      {"keymap --target-title \"Tuner Control\" DialogTitlePlugin.dll",
       "| Channel up | 23 | PgUp |\n"},
      {"check --include \"^(target|AreYouInFocus)$\" --target-class Other --target-title \"Tuner "
       "Control\" DialogTitlePlugin.dll",
       "NOTE  target                  target: class \"Other\", title \"Tuner Control\", as the "
       "command line gives it\nPASS  AreYouInFocus           1 with a \"Other\" window titled "
       "\"Tuner Control\", 0 without\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments << "\n" << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.out)) << c.arguments << "\nexpected: " << c.out << "\nin:\n"
                                          << run.out;
  }
}

}  // namespace
