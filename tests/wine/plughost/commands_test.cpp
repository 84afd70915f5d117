// Each command of plughost on Morlune.dll, its bad command lines and unloadable files.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/wine/plughost/plughost_fixture.h"
#include "tools/hostkit/supervisor/window_closer.h"

namespace {

// info shows the exports with their ordinals, the version resource and what the three query
// exports answer; each expected block is searched anywhere in the output, so neither their order
// nor lines between them are checked.
TEST_F(Plughost, InfoShowsExportsVersionAndAnswers) {
  const ProgramRun run = Run("info Morlune.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  for (const char* line : {
           // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): one expected block, on 2 lines.
           "Exports (module name \"Morlune.dll\"):\n  @1 AreYouInFocus\n  @2 Configure\n"
           "  @3 EnumerateProgrammableFunction\n  @4 HandleKey\n  @5 WhatKeysDoYouWant\n",
           "  file version           1.2.1.0\n",
           "  translation            0409 04b0\n",
           "  FileVersion            \"2.1\"\n",
           "  FileDescription        \"Plugin Remote Wonder pour Morlune 1.99+ \"\n",
           "WhatKeysDoYouWant              0x00003FF8 (bits set: 3 4 5 6 7 8 9 10 11 12 13): "
           "channel, volume, digits, cursor, playback, menu, setup, OK, record, stopwatch, "
           "resize\n",
           "EnumerateProgrammableFunction  0\n",
           "AreYouInFocus                  0\n",
       }) {
    EXPECT_TRUE(Contains(run.out, line)) << "missing:\n" << line << "\nin:\n" << run.out;
  }
  // With --target, the plug-in's window is there, so AreYouInFocus answers 1 where the plain run
  // above answers 0.
  EXPECT_TRUE(Contains(Run("info --target Morlune.dll").out, "AreYouInFocus                  1\n"));
}

// --raw: each event one HandleKey call, as given, whatever the plug-in asks for.
TEST_F(Plughost, PressShowsWhatEachEventSent) {
  // Events are KEY or KEY:STATE; 4 is sent twice for an unchanged answer, and 25:2 and 23:2 share
  // a state yet only the first is handled.
  const ProgramRun run = Run("press --raw --target Morlune.dll 31 4 28 1 2 3 4 12 25:2 23:2");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out,
            "key 31 -> Ctrl+PgDn\n"
            "key 4 -> Num4\n"
            "key 28 -> handled, no keystroke\n"
            "key 1 -> Ctrl+Num1\n"
            "key 2 -> Ctrl+Num2\n"
            "key 3 -> Ctrl+Num3\n"
            "key 4 -> Num4\n"
            "key 12 -> not handled\n"
            "key 25:2 -> F11\n"
            "key 23:2 -> not handled\n");
}

TEST_F(Plughost, PressReadsEventsFromStandardInput) {
  const ProgramRun run =
      Run("press --target Morlune.dll", "# a session\n28\n4   # with Ctrl\n\n25:2\r\n");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // Text after # and blank lines are skipped, and the carriage return before a line feed is
  // dropped, so five lines give three events; without --raw, key 4 comes out as Ctrl+Num4, where
  // the --raw run gave Num4.
  EXPECT_EQ(run.out, "key 28 -> handled, no keystroke\nkey 4 -> Ctrl+Num4\nkey 25:2 -> F11\n");

  // Lines of any length, and a last line without a line feed.
  const ProgramRun longLine =
      Run("press --target Morlune.dll", "23 #" + std::string(600, '-') + "\n31");
  // The 600-character comment must not break into a second event, and the final 31, with no line
  // feed, must still be read.
  EXPECT_EQ(longLine.exitCode, 0u) << longLine.err;
  EXPECT_EQ(longLine.out, "key 23 -> F6\nkey 31 -> Ctrl+PgDn\n");
}

TEST_F(Plughost, PressSaysPlainlyWhenThereIsNoTarget) {
  // The host asks AreYouInFocus first; --raw calls HandleKey all the same.
  for (const auto& [arguments, line] :
       {std::pair{"press Morlune.dll 31", "key 31 -> not delivered, Morlune.dll is not in focus\n"},
        std::pair{"press --raw Morlune.dll 31", "key 31 -> not handled\n"}}) {
    // Both runs warn that the target window is missing; only the run without --raw stops each key
    // at AreYouInFocus.
    const ProgramRun run = Run(arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Contains(run.out, "No window of class \"ThunderRT6FormDC\" exists")) << run.out;
    EXPECT_TRUE(Contains(run.out, "nothing will be sent")) << run.out;
    EXPECT_TRUE(Contains(run.out, line)) << arguments << "\n" << run.out;
  }
}

TEST_F(Plughost, AboutCallsConfigureAndNamesNoResult) {
  ProgramRun run;
  {
    // The box is the plug-in worker's, a process of plughost's own.
    const hostkit::WindowCloser closer(hostkit::WindowCloser::AnyProcess,
                                       hostkit::WindowCloser::Closes::Dialogs);
    // The closer watches every process and closes the dialog that Configure opens, so the run can
    // end; its scope closes once Run returns.
    run = Run("about Morlune.dll");
  }
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out, "Configure done\n");
}

// A modeless dialog stays until the user closes it: about waits, and its worker serves the
// dialog meanwhile, as the host's thread does.
TEST_F(Plughost, AboutWaitsForAModelessDialogToBeClosed) {
  // Tells the user thread that plughost has returned, so a dialog that never shows up cannot keep
  // join waiting forever.
  std::atomic<bool> ended{false};
  // Acts as the user: finds the dialog by its title, waits up to 40 × 50 ms = 2 s, then cancels
  // it.
  std::thread user([&] {
    HWND dialog = nullptr;
    while (!ended && (dialog = FindWindowA(nullptr, "Clock Settings")) == nullptr) Sleep(50);
    // Long enough that a plughost that did not wait would have ended before the dialog closes.
    for (int i = 0; i < 40 && !ended; ++i) Sleep(50);
    // Posted rather than sent, so this thread never waits on the dialog's thread.
    if (dialog != nullptr) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  const ProgramRun run = Run("about ModelessDialogPlugin.dll");
  // Set before join, so the loops above end even when no dialog was found.
  ended = true;
  user.join();
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.out,
            "Configure returned with its window open: plughost waits until it is closed\n"
            "Configure done\n");
}

TEST_F(Plughost, BadInputGetsOneLineAndAnExitStatus) {
  // The exit status is 2 for a bad command line or a missing file and 1 for a file that exists but
  // cannot be used as a plug-in; message is the start of the single line expected on standard
  // error.
  struct Case {
    const char* arguments;
    const char* input;
    DWORD exitCode;
    const char* message;
  };
  // Key codes and states must fit in 16 bits: 65536 is one past 65535 and 70000 is beyond it; a
  // negative key, a misspelt button and more than 1000 repeats are also refused before anything is
  // loaded.
  const Case cases[] = {
      {"", "", 2, "plughost: no command given"},
      {"frobnicate Morlune.dll", "", 2, "plughost: unknown command 'frobnicate'"},
      {"info", "", 2, "plughost: info needs the path of a plug-in DLL"},
      {"press --target Morlune.dll 3x", "", 2, "plughost: bad key '3x'"},
      {"press --target Morlune.dll 65536", "", 2, "plughost: bad key '65536'"},
      {"press --target Morlune.dll 25:70000", "", 2, "plughost: bad key '25:70000'"},
      {"press --target Morlune.dll -5", "", 2, "plughost: bad key '-5'"},
      {"press --target Morlune.dll", "# first\nthirty\n31\n", 2,
       "plughost: line 2: bad key 'thirty'"},
      {"info --verbose Morlune.dll", "", 2, "plughost: unknown option '--verbose'"},
      // A mistyped name is said before any plug-in is loaded or checked.
      {"info NoSuchPlugin.dll", "", 2, "plughost: no file NoSuchPlugin.dll"},
      {"press --target NoSuchPlugin.dll Down", "", 2, "plughost: no file NoSuchPlugin.dll"},
      {"host Morlune.dll NoSuchPlugin.dll -- Down", "", 2, "plughost: no file NoSuchPlugin.dll"},
      {"check Morlune.dll NoSuchPlugin.dll", "", 2, "plughost: no file NoSuchPlugin.dll"},
      {"info NotAPlugin.dll", "", 1, "plughost: cannot load "},
      {"info dll_smoke_test.exe", "", 1,
       "plughost: the DLL does not export AreYouInFocus, Configure, "
       "EnumerateProgrammableFunction, HandleKey, WhatKeysDoYouWant"},
      {"press --target MissingExportPlugin.dll 31", "", 1,
       "plughost: the DLL does not export HandleKey"},
      {"press --target DecoratedPlugin.dll 31", "", 1,
       "plughost: the DLL exports AreYouInFocus@0, Configure@4, EnumerateProgrammableFunction@8, "
       "HandleKey@12, WhatKeysDoYouWant@0: stdcall-decorated names; the host looks them up "
       "undecorated and calls them as cdecl: declare them __cdecl and export their plain names "
       "with a .def file\n"},
      {"info FailingDllMainPlugin.dll", "", 1, "plughost: cannot load "},
      {"check --timeout 0 Morlune.dll", "", 2, "plughost: bad timeout '0'"},
      {"check --target-class", "", 2, "plughost: --target-class needs a value"},
      {"check --target Morlune.dll", "", 2, "plughost: --target goes with info, press and host"},
      {"press --target Morlune.dll Dwn", "", 2, "plughost: bad key 'Dwn': no button of the host"},
      {"press --target Morlune.dll Down*1001", "", 2,
       "plughost: bad key 'Down*1001': the repeats must be a number from 0 to 1000"},
      {"press --target Morlune.dll", "Volume up\nDown\n", 2,
       "plughost: line 1: bad key 'Volume up'"},
      {"press --map A=Morlune.dll:0 Morlune.dll Down", "", 2, "plughost: --map goes with host"},
      {"host --raw Morlune.dll -- Down", "", 2, "plughost: --raw goes with press"},
      {"press Morlune.dll -- Down", "", 2, "plughost: '--' goes with host, before its buttons"},
      {"host -- Down", "", 2, "plughost: host needs the path of a plug-in DLL"},
      {"host --map G=Morlune.dll:0 Morlune.dll -- Down", "", 2,
       "plughost: bad mapping 'G=Morlune.dll:0': only the buttons A to F"},
      {"host --map A=Other.dll:0 Morlune.dll -- A", "", 2,
       "plughost: --map A (42): Other.dll is not one of the plug-ins given"},
      {"host --map A=Morlune.dll:0 --map a=Morlune.dll:1 Morlune.dll -- A", "", 2,
       "plughost: A (42) is mapped twice"},
      {"host Morlune.dll MissingExportPlugin.dll -- Down", "", 1,
       "plughost: MissingExportPlugin.dll: the DLL does not export HandleKey"},
      {"check", "", 2, "plughost: check needs the path of a plug-in DLL"},
      {"check --list Morlune.dll", "", 2, "plughost: check --list takes no DLL"},
      {"info --json Morlune.dll", "", 2, "plughost: --list, --json, --junit, --include, "},
      {"check --include ( Morlune.dll", "", 2,
       "plughost: bad regular expression '(' for --include"},
      {"check --seed x Morlune.dll", "", 2, "plughost: bad number 'x' for --seed"},
      {"check --events 0 Morlune.dll", "", 2, "plughost: bad number '0' for --events"},
      {"check --junit", "", 2, "plughost: --junit needs a value"},
      {"check --target-title", "", 2, "plughost: --target-title needs a value"},
      {"check --budget 0 Morlune.dll", "", 2,
       "plughost: bad budget '0': whole seconds from 1 to 86400, or none"},
      {"check --budget x Morlune.dll", "", 2, "plughost: bad budget 'x'"},
      {"check NoPlugins", "", 2, "plughost: no DLL in the folder NoPlugins"},
      {"interface Morlune.dll", "", 2, "plughost: interface takes no arguments"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << "plughost " << c.arguments;
    // rfind from position 0 only matches at the start, so message is a prefix and the system's
    // text after "cannot load " is left free.
    EXPECT_EQ(run.err.rfind(c.message, 0), 0u)
        << "plughost " << c.arguments << "\nexpected to start with: " << c.message
        << "\nseen: " << run.err;
    // Exactly one line feed means the whole error is one line, and no partial output may come
    // before it.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1)
        << "plughost " << c.arguments << ": " << run.err;
    EXPECT_EQ(run.out, "") << "plughost " << c.arguments;
  }
}

TEST_F(Plughost, UnloadableFileGivesTheSystemsReason) {
  // The system's message has its file filled in, never a bare "%1".
  const ProgramRun notADll = Run("info NotAPlugin.dll");
  // The system's message is fetched with its insert filled in, so no placeholder may remain.
  EXPECT_FALSE(Contains(notADll.err, "%")) << notADll.err;
  EXPECT_TRUE(Contains(notADll.err, "(error 193)")) << notADll.err;
  // A DllMain that returns failure gets its own wording rather than the system's message.
  EXPECT_TRUE(Contains(Run("info FailingDllMainPlugin.dll").err, "its DllMain reported failure"));
}

TEST_F(Plughost, VersionIsTheProjects) {
  const char* version = std::getenv("MORLUNE_VERSION");
  // The expected version comes from the environment, and the test stops if it is unset rather than
  // comparing against nothing.
  ASSERT_NE(version, nullptr) << "MORLUNE_VERSION is not set";
  const ProgramRun run = Run("--version");
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, std::string("plughost ") + version + "\n");
}

// The host's interface for a plug-in author: the exports' prototypes, the groups' bits with
// their buttons and key codes, the key states, the calling thread and the pace of repeats.
TEST_F(Plughost, InterfaceGivesPrototypesGroupsAndKeyStates) {
  const ProgramRun run = Run("interface");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  // The playback bit 0x80 with its buttons and codes 35 to 39, the __cdecl prototypes, and phrases
  // from the prose on key states, the calling thread and repeats are each checked as a part of the
  // output.
  for (const char* line : {
           "  int __cdecl HandleKey(int custom, unsigned short key, unsigned short state);\n",
           "  const char* __cdecl EnumerateProgrammableFunction(unsigned short index);\n",
           "  int __cdecl UseWhenNotInFocus(void);\n",
           "  0x000080  playback: FastForward 35, Rewind 36, Play 37, Pause 38, Stop 39\n",
           "  0x100000  applications: TV 55, TV2 56, FM 57, DVD 58, Guide 59\n",
           "is 1, then 2 at intervals while it is\nheld, then 0 at its release.",
           "serves that thread's window messages between calls",
           "repeat every 100 ms (their choice; --repeat-every)",
       }) {
    EXPECT_TRUE(Contains(run.out, line)) << "missing:\n" << line << "\nin:\n" << run.out;
  }
}

TEST_F(Plughost, HelpDocumentsEveryCommand) {
  const ProgramRun run = Run("--help");
  EXPECT_EQ(run.exitCode, 0u);
  // Each word only has to appear somewhere in the help text, so this checks that every command and
  // option is mentioned, not what is said of it.
  for (const char* word : {"info",       "press",       "keymap",         "about",
                           "check",      "--target",    "--target-class", "--timeout",
                           "--list",     "--include",   "--exclude",      "--warnings-as-errors",
                           "--json",     "--junit",     "--seed",         "--events",
                           "--version",  "KEY[:STATE]", "standard input", "Exit status",
                           "host",       "--raw",       "--map",          "ChannelUp",
                           "VolumeUp*3", "interface",   "OK@1.5s",        "--repeat-every",
                           "--reply",    "--front",     "--all-codes"}) {
    EXPECT_TRUE(Contains(run.out, word)) << word;
  }
}

// keymap lists the buttons the host sends the plug-in, by the groups it asks for; --all-codes
// every key code it acts on, sent by the host or not.
TEST_F(Plughost, KeymapListsTheHostsButtonsOrEveryCodeWhenAsked) {
  const ProgramRun buttons = Run("keymap WrongGroupPlugin.dll");
  const ProgramRun codes = Run("keymap --all-codes WrongGroupPlugin.dll");
  EXPECT_EQ(buttons.exitCode, 0u) << buttons.err;
  EXPECT_EQ(codes.exitCode, 0u) << codes.err;
  // WrongGroupPlugin acts on Digit 1 (code 1), which is outside the groups it asks for, so that
  // row appears only with --all-codes, while Up (code 30) appears in both tables.
  EXPECT_TRUE(Contains(buttons.out, "\n| Up | 30 | Up |\n")) << buttons.out;
  EXPECT_FALSE(Contains(buttons.out, "| Digit 1 |")) << buttons.out;
  EXPECT_TRUE(Contains(codes.out, "\n| Digit 1 | 1 | 1 |\n")) << codes.out;
  EXPECT_TRUE(Contains(codes.out, "\n| Up | 30 | Up |\n")) << codes.out;
}

}  // namespace
