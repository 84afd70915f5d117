// The sample plug-ins with one fault each, driven by press and by check.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

// A session goes on as far as the plug-in lets it: the events before a fault or a hang are
// played and shown, and so is every broken part of the contract.
TEST_F(Plughost, PressSurvivesWhatAPluginDoesWrong) {
  struct Case {
    const char* arguments;
    const char* out;
    const char* err;
  };
  const std::string crash =
      "plughost: HandleKey(0, 7, 1) crashed: " + WriteToAddress8() + " at CrashPlugin.dll+0x";
  const Case cases[] = {
      {"press --target CrashPlugin.dll 1 30 7 1", "key 1 -> F5\nkey 30 -> Ctrl+PgUp\n",
       crash.c_str()},
      {"press --target HangPlugin.dll 1 7 1", "key 1 -> F5\n",
       "plughost: HandleKey(0, 7, 1) did not return within 5 s\n"},
      {"press --target StdcallPlugin.dll 1 1", "key 1 -> F5\nkey 1 -> F5\n",
       "plughost: HandleKey removed 12 bytes of arguments: it is stdcall, the host calls cdecl\n"},
      {"press --target ClobberPlugin.dll 1", "key 1 -> F5\n",
       "plughost: HandleKey changed EBX (0xB0B0B0B0 before the call, "},
      {"press --target StuckKeyPlugin.dll 30 1", "key 30 -> Ctrl↓ PgUp↓ PgUp↑\nkey 1 -> F5\n",
       "plughost: HandleKey(0, 30, 1) left Ctrl down (plughost released it)\n"},
      {"press --target BadResultPlugin.dll 1 7", "key 1 -> returned 2, sent F5\nkey 7 -> F6\n",
       "plughost: HandleKey(0, 1, 1) returned 2: the host expects 0 or 1\n"},
      {"press --target ExitProcessPlugin.dll 1 5 1", "key 1 -> F5\n",
       "plughost: HandleKey(0, 5, 1) ended the process (exit code 3)\n"},
      {"press --target CxxThrowPlugin.dll 1 5 1", "key 1 -> F5\n",
       "plughost: HandleKey(0, 5, 1) threw a C++ exception, std::runtime_error (\"no such key\"), "
       "which ended the process (exit code 3)\n"},
      // The worker restores the flag after every call, so the session goes on unharmed.
      {"press --target DirectionFlagPlugin.dll 1 30 1",
       "key 1 -> F5\nkey 30 -> Ctrl+PgUp\nkey 1 -> F5\n",
       "plughost: HandleKey returned with the direction flag set: the host expects it clear\n"},
      {"press --target X87StackPlugin.dll 1 1", "key 1 -> F5\nkey 1 -> F5\n",
       "plughost: HandleKey left 1 value on the x87 register stack"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 1u) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments;
    EXPECT_TRUE(Contains(run.err, c.err))
        << c.arguments << "\nexpected: " << c.err << "\nseen: " << run.err;
    ExpectNoCrashReport(run, c.arguments);
  }
}

// Each sample plug-in has one fault, and check names it in a FAIL line, or a WARN where plughost
// cannot tell it from chance. Where the fault ends the worker, every check runs all the same, the
// last included, each in a worker of its own; the others are run through the checks that find
// them. None of them sends a key late, and none is said to.
TEST_F(Plughost, CheckFailsEachFaultyPluginOnItsFault) {
  struct Case {
    const char* dll;
    const char* failLine;
    const char* checks;                   // a pattern for --include; null: every check
    std::vector<std::string> sameLine{};  // more of the line that starts with failLine
  };
  const std::string crash =
      "FAIL  HandleKey, target open  HandleKey(0, 7, 1) crashed: " + WriteToAddress8() +
      " at CrashPlugin.dll+0x";
  const std::string unloadFault = "FAIL  load                    unloading raised " +
                                  WriteToAddress8() + " at UnloadFaultPlugin.dll+0x";
  const Case cases[] = {
      {"CrashPlugin.dll", crash.c_str(), nullptr},
      {"HangPlugin.dll",
       "FAIL  HandleKey, target open  HandleKey(0, 7, 1) did not return within 5 s\n", nullptr},
      {"CxxThrowPlugin.dll",
       "FAIL  HandleKey, target open  HandleKey(0, 5, 1) threw a C++ exception, "
       "std::runtime_error (\"no such key\"), which ended the process (exit code 3)\n",
       nullptr},
      {"ExitProcessPlugin.dll",
       "FAIL  HandleKey, target open  HandleKey(0, 5, 1) ended the process (exit code 3)\n",
       nullptr},
      {"ConfigureCrashPlugin.dll", "FAIL  Configure               Configure(0x", nullptr},
      {"StdcallPlugin.dll",
       "FAIL  cdecl                   HandleKey removed 12 bytes of arguments: it is stdcall, the "
       "host calls cdecl\n",
       "cdecl"},
      {"ClobberPlugin.dll", "FAIL  cdecl                   HandleKey changed EBX", "cdecl"},
      {"DirectionFlagPlugin.dll",
       "FAIL  cdecl                   HandleKey returned with the direction flag set: the host "
       "expects it clear\n",
       "cdecl"},
      {"X87StackPlugin.dll",
       "FAIL  cdecl                   HandleKey left 1 value on the x87 register stack: the host "
       "expects it empty after a call that returns an integer\n",
       "cdecl"},
      {"StuckKeyPlugin.dll",
       "FAIL  HandleKey, target open  Up (30): Ctrl still down after the release, HandleKey(0, "
       "30, 0), of the press HandleKey(0, 30, 1) (plughost released it)\n",
       "target open"},
      // A key held from a button's press must come up at its release.
      {"HoldStuckPlugin.dll",
       "FAIL  HandleKey, target open  FastForward (35): Right still down after the release, "
       "HandleKey(0, 35, 0), of the press HandleKey(0, 35, 1) (plughost released it)\n",
       "target open"},
      {"BadResultPlugin.dll",
       "FAIL  HandleKey, target open  HandleKey(0, 1, 1) returned 2: the host expects 0 or 1\n",
       "target open"},
      // A fault no single press or pair of presses shows, found and shrunk to its three presses.
      {"SequencePlugin.dll",
       "FAIL  event sequences         buttons Menu (28), Digit1 (1), Digit2 (2) leave Shift down "
       "after the release; seed 1\n",
       "sequences"},
      // Fails on some loads only, and so not again when the series is replayed: each series is
      // named with what it did and what its replay did, and the cause is not put down to keys.
      {"SomeLoadsPlugin.dll",
       "WARN  event sequences         3 series failed once and not again when replayed from a "
       "fresh load (pair ",
       "sequences",
       {" down after the release; replayed, it did not; random series ",
        "): it sent no key late, so its own state or timing differs from one load to the next; "
        "exploration stopped; seed 1\n"}},
      // The host reads each description from the pointer, up to its NUL, until a null one; the
      // readable ones are listed beside the fault.
      {"UnreadableFunctionPlugin.dll",
       "FAIL  programmable functions  EnumerateProgrammableFunction(2) returned 0x00000010, where "
       "nothing can be read: the host reads a description there\nNOTE  programmable functions  "
       "read whole, 4 of the 5 descriptions: Play (Start 0, Stop 1), View (Lyrics 3), Quit 4\n",
       "programmable functions"},
      {"UnterminatedFunctionPlugin.dll",
       "FAIL  programmable functions  EnumerateProgrammableFunction(2) returned a description with "
       "no end within ",
       "programmable functions"},
      {"EndlessFunctionsPlugin.dll",
       "FAIL  programmable functions  the list never ends: ", "programmable functions"},
      {"ChangingFunctionsPlugin.dll",
       "FAIL  programmable functions  a second enumeration differs: "
       "EnumerateProgrammableFunction(4) gave \"Quit|Now\", the first time \"Quit\"\n",
       "programmable functions"},
      {"UnloadFaultPlugin.dll", unloadFault.c_str(), "load"},
      {"MissingExportPlugin.dll", "FAIL  exports                 does not export HandleKey",
       "exports"},
      {"DecoratedPlugin.dll",
       "FAIL  exports                 exports AreYouInFocus@0, Configure@4, "
       "EnumerateProgrammableFunction@8, HandleKey@12, WhatKeysDoYouWant@0: stdcall-decorated "
       "names; the host looks them up undecorated and calls them as cdecl: declare them __cdecl "
       "and export their plain names with a .def file\n",
       "exports"},
      {"DecoratedUseWhenNotInFocusPlugin.dll",
       "FAIL  exports                 exports UseWhenNotInFocus@0: stdcall-decorated names; the "
       "host looks them up undecorated and calls them as cdecl: declare them __cdecl and export "
       "their plain names with a .def file\n",
       "exports"},
      {"UnsteadyUseWhenNotInFocusPlugin.dll",
       "FAIL  AreYouInFocus           UseWhenNotInFocus changes from call to call: 1, then 0\n",
       "AreYouInFocus"},
      {"FailingDllMainPlugin.dll", "FAIL  load                    cannot load ", "load"},
      // Crashes on a button while its window is not open, as the watch for its windows presses
      // them: the window it looked for up to then is still its target, and its keys still run
      // with that window open.
      {"BridgeCrashPlugin.dll",
       "NOTE  target                  target: class \"BridgeWindow\", title \"Remote Bridge\", as "
       "the plug-in looks for it\nPASS  HandleKey, target open  ",
       "^target$|target open"},
      {"NotAPlugin.dll", "FAIL  file                    not a PE file", "file"},
  };
  for (const Case& c : cases) {
    // The default time limit, even where a hang is the fault: a call that returns can take over
    // a second on a busy machine, or through qemu-user, and must not become another FAIL.
    // Fewer random presses where the fault is not in a series: the sequence plug-in's needs
    // the default exploration.
    const bool series = std::string(c.dll) == "SequencePlugin.dll";
    std::string arguments = std::string("check --seed 1 ") + (series ? "" : "--events 300 ");
    if (c.checks != nullptr) arguments += std::string("--include \"") + c.checks + "\" ";
    arguments += c.dll;
    const ProgramRun run = Run(arguments);
    const bool fails = std::string(c.failLine).starts_with("FAIL");
    EXPECT_EQ(run.exitCode, fails ? 1u : 0u) << arguments << "\n" << run.out << run.err;
    const std::size_t at = run.out.find(c.failLine);
    EXPECT_NE(at, std::string::npos) << arguments << "\nexpected: " << c.failLine << "\nin:\n"
                                     << run.out;
    const std::string line =
        at == std::string::npos ? "" : run.out.substr(at, run.out.find('\n', at) + 1 - at);
    for (const std::string& part : c.sameLine) {
      EXPECT_TRUE(Contains(line, part)) << arguments << "\nexpected: " << part << "\nin: " << line;
    }
    EXPECT_FALSE(Contains(run.out, "sends late") || Contains(run.out, "keys sent late"))
        << arguments << "\n"
        << run.out;
    EXPECT_TRUE(Contains(run.out, std::string("\n") + c.dll + ": ")) << "no summary:\n" << run.out;
    if (c.checks == nullptr) {
      EXPECT_TRUE(Contains(run.out, "  reload  ")) << arguments << "\n" << run.out;
      EXPECT_FALSE(Contains(run.out, "SKIP  ")) << arguments << "\n" << run.out;
      // Reported once, where it happened: the later checks leave the call that did it alone.
      EXPECT_EQ(Occurrences(run.out, "FAIL  "), 1u) << arguments << "\n" << run.out;
    }
    ExpectNoCrashReport(run, arguments);
  }
  EXPECT_TRUE(Contains(Run("check --include Configure ConfigureCrashPlugin.dll").out,
                       " crashed: " + WriteToAddress8() + " at ConfigureCrashPlugin.dll+0x"));
}

// What cannot load cannot be called: the checks that need it are listed, the reason given once,
// by the first check that met it, and the others point there.
TEST_F(Plughost, CheckGivesOnceWhyAPluginDidNotLoad) {
  struct Case {
    const char* arguments;
    std::vector<std::string> lines;  // in this order
    const char* once;                // said in a single line
    DWORD exitCode;                  // only SKIPs fail nothing
  };
  const Case cases[] = {
      {"--include \"^(exports|load|cdecl|reload)$\" DecoratedPlugin.dll",
       {"FAIL  exports                 exports AreYouInFocus@0, ",
        "FAIL  load                    it loads, but the host would not take it: not every "
        "export it needs is there by its plain name (see exports)\n",
        "SKIP  cdecl                   needs the DLL loaded (see load)\n",
        "SKIP  reload                  needs the DLL loaded (see load)\n"},
       ".def file",
       1},
      // Missing, not decorated: nothing to say of plain names.
      {"--include \"^(exports|load)$\" MissingExportPlugin.dll",
       {"FAIL  exports                 does not export HandleKey",
        "FAIL  load                    it loads, but the host would not take it: not every "
        "export it needs is there (see exports)\n"},
       "does not export",
       1},
      {"--include \"^(load|cdecl|unload)$\" MissingExportPlugin.dll",
       {"FAIL  load                    the DLL does not export HandleKey\n",
        "SKIP  cdecl                   needs the DLL loaded (see load)\n",
        "SKIP  unload                  needs the DLL loaded (see load)\n"},
       "does not export",
       1},
      // With the check of loading left out, the first check that needs the DLL says why.
      {"--include \"^(cdecl|reload)$\" FailingDllMainPlugin.dll",
       {"SKIP  cdecl                   the DLL did not load: cannot load ",
        "SKIP  reload                  needs the DLL loaded (see cdecl)\n"},
       "its DllMain reported failure",
       0},
      {"--include \"^(file|imports|exports)$\" NotAPlugin.dll",
       {"FAIL  file                    not a PE file",
        "SKIP  imports                 needs a 32-bit Windows DLL (see file)\n",
        "SKIP  exports                 needs a 32-bit Windows DLL (see file)\n"},
       "not a PE file",
       1},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(std::string("check --seed 1 ") + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out << run.err;
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
      at = run.out.find(line, at);
      ASSERT_NE(at, std::string::npos) << c.arguments << "\nexpected: " << line << "\nin:\n"
                                       << run.out;
    }
    EXPECT_EQ(Occurrences(run.out, c.once), 1u) << c.arguments << "\n" << run.out;
    EXPECT_FALSE(Contains(run.out, "SKIP  load ")) << c.arguments << "\n" << run.out;
    ExpectNoCrashReport(run, c.arguments);
  }
}

// A plug-in can write over the memory its worker shares with plughost. On the calling thread the
// write faults, since the memory is read-only while plug-in code runs there; from a thread of its
// own, between calls, it is found out when plughost reads the memory. Either way the run is that
// call's failure, and the damage never reads as something the plug-in did not do.
TEST_F(Plughost, SurvivesAPluginWritingOverTheWorkersMemory) {
  struct Case {
    const char* arguments;
    const char* out;  // for check, its summary line; for press, what it shows before the fault
    std::vector<std::string> accounts;  // one of them is the failure
  };
  const std::vector<std::string> overwritten = {"the plug-in overwrote the worker's memory",
                                                "a thread of the plug-in crashed during ",
                                                "a thread of the plug-in crashed outside any call"};
  const Case cases[] = {
      {"check --seed 1 --events 300 WildWritePlugin.dll",
       "\nWildWritePlugin.dll: ",
       {"FAIL  HandleKey, target open  HandleKey(0, 7, 1) crashed: "}},
      {"check --seed 1 --events 300 ScribblerPlugin.dll", "\nScribblerPlugin.dll: ", overwritten},
      // Zeros once, from a thread, during the call that then sends its key.
      {"check --seed 1 --include \"target open\" ZeroOncePlugin.dll",
       "\nZeroOncePlugin.dll: ",
       {"FAIL  HandleKey, target open  " + overwritten[0]}},
      {"press --target WildWritePlugin.dll 1 7 1",
       "key 1 -> F5\n",
       {"plughost: HandleKey(0, 7, 1) crashed: "}},
      // Found out as soon as its first call, which starts the thread, or later; or the thread
      // crashes on a page made read-only between its look and its write, a true account too.
      {"press --target ScribblerPlugin.dll 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1",
       "",
       {"plughost: " + overwritten[0], "plughost: " + overwritten[1], "plughost: " + overwritten[2],
        "plughost: a thread HandleKey(0, 1, 1) started crashed"}},
  };
  // What the damage could otherwise have been taken for: a breach of the convention, a result
  // or a key the plug-in did not give, keys sent late that it never sent.
  const char* const falseFindings[] = {"bytes of arguments",
                                       "bytes on the stack",
                                       "changed EBX",
                                       "changed ESI",
                                       "changed EDI",
                                       "changed EBP",
                                       "flag set",
                                       "on the x87 register stack",
                                       "x87 control word",
                                       "control bits of MXCSR",
                                       "chain changed",
                                       "the host expects 0 or 1",
                                       "still down after the release",
                                       "returned 0 yet",
                                       "came while no call was running",
                                       "came while other calls ran",
                                       "returned, outside any call",
                                       "started a thread that sent"};
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments);
    const std::string all = run.out + run.err;
    EXPECT_EQ(run.exitCode, 1u) << c.arguments << "\n" << all;
    EXPECT_TRUE(Contains(run.out, c.out)) << c.arguments << "\n" << run.out;
    EXPECT_TRUE(
        std::ranges::any_of(c.accounts, [&](const std::string& a) { return Contains(all, a); }))
        << c.arguments << "\n"
        << all;
    for (const char* finding : falseFindings) {
      EXPECT_FALSE(Contains(all, finding)) << c.arguments << "\n" << all;
    }
    // A time since a call returned is plughost's own measure, never one read off the damage.
    for (std::size_t at = all.find(" ms after "); at != std::string::npos;
         at = all.find(" ms after ", at + 1)) {
      const std::size_t digits = all.find_last_not_of("0123456789", at - 1) + 1;
      EXPECT_LT(std::stoul(all.substr(digits, at - digits)), 60000u) << c.arguments << "\n" << all;
    }
    ExpectNoCrashReport(run, c.arguments);
  }
}

// Keys a thread of the plug-in sends after the call returned are laid at the door of the call
// that started it, and of no other.
TEST_F(Plughost, CheckNamesTheCallThatSendsKeysLate) {
  const ProgramRun run = Run("check --seed 1 LateKeyPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  const std::string line =
      "WARN  HandleKey, target open  HandleKey(0, 2, 1) started a thread that sent F2↓ F2↑ ";
  const std::size_t at = run.out.find(line);
  ASSERT_NE(at, std::string::npos) << run.out;
  const std::string rest =
      run.out.substr(at + line.size(), run.out.find('\n', at) - at - line.size());
  // A figure of milliseconds, whatever it is.
  const std::string after = " ms after the call returned";
  EXPECT_TRUE(rest.size() > after.size() && std::isdigit(static_cast<unsigned char>(rest[0])) &&
              rest.ends_with(after))
      << rest;
  // The one line, and no other call blamed for the key anywhere else.
  EXPECT_EQ(run.out.find("F2", at + line.size() + rest.size()), std::string::npos) << run.out;
  EXPECT_EQ(run.out.rfind("F2", at), std::string::npos) << run.out;
  EXPECT_FALSE(Contains(run.out, "FAIL  ")) << run.out;
}

}  // namespace
