// press and host as the host plays its buttons: a press and a release (and repeats) for each,
// only to plug-ins that ask for its group and are in focus, offered in turn until one takes it.

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

TEST_F(Plughost, PlaysTheHostsButtonsToEachPluginInTurn) {
  struct Case {
    const char* arguments;
    const char* input;
    DWORD exitCode;
    const char* out;  // a part of it: whole lines
    const char* err;  // a part of it; empty: nothing
  };
  const std::string lost = "plughost: CrashPlugin.dll: HandleKey(0, 7, 1) crashed: ";
  const Case cases[] = {
      {"press --target Morlune.dll Down", "", 0,
       "Down (31): press -> Ctrl+PgDn, release -> not handled\n", ""},
      // One session for all the buttons: Menu's mode holds for the digit after it.
      {"press --target Morlune.dll VolumeUp*2 Web Menu Digit4", "", 0,
       "VolumeUp (25): press -> F11, 2 repeats -> F11, release -> not handled\n"
       "Web (49): not delivered, Morlune.dll does not ask for the web group\n"
       "Menu (28): press -> handled, no keystroke, release -> not handled\n"
       "Digit4 (4): press -> Ctrl+Num4, release -> not handled\n",
       ""},
      {"press --target Morlune.dll", "down   # a button\n23:2\n12\n", 0,
       "Down (31): press -> Ctrl+PgDn, release -> not handled\nkey 23:2 -> not handled\n"
       "key 12 -> not delivered, Morlune.dll does not ask for the mouse group\n",
       ""},
      // A key held from the press to the release is no fault; one still down after it is.
      {"press --target HoldPlugin.dll Play*2", "", 0,
       "Play (37): press -> Space↓, 2 repeats -> handled, no keystroke, release -> Space↑\n", ""},
      {"press --target HoldStuckPlugin.dll FastForward Rewind", "", 1,
       "FastForward (35): press -> Right↓, release -> handled, no keystroke\n"
       "Rewind (36): press -> Left↓, release -> Left↑\n",
       "plughost: FastForward (35): Right still down after the release, HandleKey(0, 35, 0) "
       "(plughost released it)\n"},
      // The first plug-in that returns 1 takes the event; the next gets what it leaves.
      {"host --target GoodPlugin.dll Morlune.dll -- Digit1 Digit2", "", 0,
       "Digit1 (1): press -> GoodPlugin.dll: F5, release -> not handled\n"
       "Digit2 (2): press -> Morlune.dll: Num2, release -> not handled\n",
       ""},
      {"host --target Morlune.dll GoodPlugin.dll -- Down Web", "", 0,
       "Down (31): press -> Morlune.dll: Ctrl+PgDn, release -> not handled\n"
       "Web (49): not delivered, Morlune.dll does not ask for the web group; GoodPlugin.dll does "
       "not ask for the web group\n",
       ""},
      // No window: Morlune.dll is not in focus, the mixer wants its keys all the same and takes
      // the press of Mute.
      {"host UseWhenNotInFocusPlugin.dll Morlune.dll", "Mute\nDown\n", 0,
       ", release -> not handled; Morlune.dll is not in focus at the release\n"
       "Down (31): not delivered, UseWhenNotInFocusPlugin.dll does not ask for the cursor group; "
       "Morlune.dll is not in focus\n",
       ""},
      // A mapped button goes to its plug-in alone, with custom set and the function as the key.
      {"host --target --map A=FunctionsPlugin.dll:2 --map b=FunctionsPlugin.dll:7 --map "
       "C=Morlune.dll:0 FunctionsPlugin.dll Morlune.dll -- A B C",
       "", 0,
       "A (42), function 2 \"View|Cover\": press -> FunctionsPlugin.dll: F7, release -> not "
       "handled\n"
       "B (43), function 7: not delivered, FunctionsPlugin.dll has 5 programmable functions (0 "
       "to 4)\n"
       "C (44), function 0: not delivered, Morlune.dll does not ask for A to F as programmable "
       "functions\n",
       ""},
      // A to F as they are reach no plug-in that wants them only as its functions: the line
      // says how to map them.
      {"press --target FunctionsPlugin.dll A", "", 0,
       "A (42): not delivered, FunctionsPlugin.dll asks for A to F only as programmable "
       "functions: the host sends A once the user maps it to one of them (0 to 4), as plughost "
       "host --map A=FunctionsPlugin.dll:N does\n",
       ""},
      // As the session ends each plug-in is unloaded: what can still run its code breaks it,
      // changed process state is told; a hook of its own is named where plughost's sees nothing.
      // Keys a thread sends after the last button are waited for, and put down to the call that
      // started it; with several plug-ins, to the one whose thread sent them, even when they
      // come while another's call runs (this one's, which sends F2 too, 2 s into it).
      {"press --target LateKeyPlugin.dll Digit2", "", 1,
       "Digit2 (2): press -> handled, no keystroke, release -> not handled\n",
       "plughost: HandleKey(0, 2, 1) started a thread that sent F2↓ F2↑ "},
      {"host --target LateKeyPlugin.dll SlowKeyPlugin.dll -- Digit2 Play", "", 1,
       "Play (37): press -> SlowKeyPlugin.dll: F2, release -> not handled\n",
       "plughost: LateKeyPlugin.dll: HandleKey(0, 2, 1) started a thread that sent F2↓ F2↑ "},
      {"press --target LeftThreadPlugin.dll Digit5", "", 1,
       "Digit5 (5): press -> F5, release -> not handled\n",
       "plughost: HandleKey(0, 5, 1) started a thread (LeftThreadPlugin.dll+0x"},
      // Its timer, set again by every call, is still seen after more calls than the worker's
      // record of registrations holds.
      {"press --raw RestartedTimerPlugin.dll Digit1*300", "", 1,
       "Digit1 (1): press -> not handled, 300 repeats -> not handled, release -> not handled\n",
       ") set a timer (RestartedTimerPlugin.dll+0x"},
      {"host --target Morlune.dll LeftDirectoryPlugin.dll -- Digit5 Down", "", 0,
       "Digit5 (5): press -> Morlune.dll: Num5, release -> not handled\n", ""},
      {"host --target LeftDirectoryPlugin.dll Morlune.dll -- Digit5", "", 0,
       "Digit5 (5): press -> LeftDirectoryPlugin.dll: F5, release -> not handled\n",
       "plughost: LeftDirectoryPlugin.dll: the plug-in changed the current directory"},
      // Served between calls, its low-level hook holds up no key; left behind, it is a fault.
      {"press --target LeftHookPlugin.dll Digit5", "", 1,
       "Digit5 (5): press -> F5, release -> not handled\n",
       "plughost: HandleKey(0, 5, 1) installed a WH_KEYBOARD_LL hook (LeftHookPlugin.dll+0x"},
      // A plug-in lost is named; what was played before it is shown.
      {"host --target CrashPlugin.dll GoodPlugin.dll -- Digit1 Digit7", "", 1,
       "Digit1 (1): press -> CrashPlugin.dll: F5, release -> not handled\n", lost.c_str()},
  };
  for (const Case& c : cases) {
    const ProgramRun run = Run(c.arguments, c.input);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out << run.err;
    EXPECT_TRUE(Contains(run.out, c.out)) << c.arguments << "\nexpected:\n"
                                          << c.out << "in:\n"
                                          << run.out;
    if (*c.err == 0) {
      EXPECT_EQ(run.err, "") << c.arguments;
    } else {
      EXPECT_TRUE(Contains(run.err, c.err))
          << c.arguments << "\nexpected: " << c.err << "\nseen: " << run.err;
    }
    ExpectNoCrashReport(run, c.arguments);
  }
}

}  // namespace
