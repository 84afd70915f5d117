/*
 * Builds the ordered table of every check that plughost check can run. Each entry pairs a name and
 * one-line description with what it needs first (a Needs value), the function that runs it and,
 * for some, a share of the time budget. The runner walks the table twice: once to add up the
 * shares of the selected checks, then in order to run each one, skipping those whose needs are
 * unmet. Order carries meaning. A failing Needs::Nothing check marks the file not a DLL for the
 * rest, and a failing exports check shapes the wording of the load check's FAIL.
 */
#include "tools/plughost/checks/registry.h"

#include "tools/plughost/checks/event_sequences.h"
#include "tools/plughost/checks/file_checks.h"
#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/checks/plugin_checks.h"

namespace plughost {

// Returns a span over a static constexpr array, so the entries outlive every caller and nothing is
// allocated; each call yields the same table in the same order, which the runner relies on when it
// sums shares in one pass and spends them in the next.
std::span<const CheckEntry> CheckRegistry() {
  // Position is run order. "window messages" sits after both HandleKey sweeps because it reports
  // what their calls sent. "writes and starts" and "call times" report on the checks before them.
  // "unload" comes last. Entries with no trailing number keep budgetShare 0 and run without a
  // deadline. With every check selected, the shares are 3+2+1+3+1+1+1 = 12, so "HandleKey, target
  // open" is weighed as 3 against 12. After it, 9 remain for the checks still to run, and any time
  // it left unused passes on to them.
  static constexpr CheckEntry Entries[] = {
      {"file", "a 32-bit (i386) Windows DLL; FAIL for anything else", Needs::Nothing,
       &CheckFileKind},
      {"imports", "the DLLs and functions it imports, as a note", Needs::Dll, &CheckImports},
      {"ASLR and DEP",
       "the dynamic-base flag with relocations, the NX-compatible flag; WARN if absent", Needs::Dll,
       &CheckHardening},
      {"exports",
       "the five exports by their undecorated names, and the optional UseWhenNotInFocus where "
       "exported; FAIL naming those missing, or the decorated names (HandleKey@12) found in "
       "their place",
       Needs::Dll, &CheckExports},
      {"load",
       "loading and unloading it runs its DllMain; FAIL with the system's reason, or naming an "
       "exception raised in it, even one the system's loader hid",
       Needs::Loading, &CheckLoad},
      {"target",
       "the window it looks for (FindWindow and FindWindowEx, A and W: class and title; whether it "
       "compares it with the foreground window), seen as it answers AreYouInFocus, "
       "WhatKeysDoYouWant and the host's buttons with no window open: the stand-in the checks "
       "that need the target open, as a note; --target-class and --target-title override it",
       Needs::Target, &CheckTarget},
      {"cdecl",
       "every export called with several argument values: arguments left to the caller; EBX, "
       "ESI, EDI, EBP, the direction flag, the x87 stack and control word, MXCSR and the "
       "handler chain kept",
       Needs::Loaded, &CheckCallingConvention},
      {"WhatKeysDoYouWant", "the same answer on every call; the key groups it asks for, by name",
       Needs::Loaded, &CheckWantedKeys},
      {"programmable functions",
       "enumerated twice as the host does, index 0, 1, ... until null, each description read and "
       "listed as a tree; FAIL for a pointer that cannot be read, a description with no end within "
       "4096 bytes, a list that never ends (the index is 16-bit) or differs the second time, "
       "with the descriptions that can be read listed beside it; a NOTE where the list and the "
       "groups asked for disagree",
       Needs::Loaded, &CheckProgrammableFunctions},
      {"HandleKey, target open",
       "every button of the host, and each programmable function with custom set, pressed, "
       "repeated and released, then every other key code pressed and repeated (released where "
       "it holds a key), and a spread of other "
       "states, upper halves and first arguments, with the "
       "target window open: results only 0 or 1, no key still down after a release (one held "
       "from a press to its release is allowed); keys sent while returning 0, or after a call "
       "returned, a WARN; a NOTE where the keys it acts on and the groups it asks for differ",
       Needs::Loaded, &CheckHandleKeyWithTarget, 3},
      {"HandleKey, no target", "the same calls with no window of the target class", Needs::Loaded,
       &CheckHandleKeyWithoutTarget, 2},
      {"window messages",
       "what its HandleKey calls post or send to windows in the sweeps, with the window each "
       "went to: FAIL for a private message number sent to every window, or an address in its "
       "own memory sent to another process; each call that sends and waits made again with "
       "plughost's windows not answering, as a hung application: FAIL for one that waits on "
       "them (a send with a short time-out passes)",
       Needs::Loaded, &CheckWindowMessages, 1},
      {"event sequences",
       "every ordered pair of the buttons it acts on (of 64 at most, the host's first), then "
       "seeded random series of presses, with repeats and other buttons mixed in, each from a "
       "fresh load: the same rules after every call, the same keys from two loads; a failure "
       "shrunk to the shortest series",
       Needs::Loaded, &CheckEventSequences, 3},
      {"held buttons",
       "where its calls set a timer, a window or a thread going: each button it acts on (8 at "
       "most) held 1.5 s from a fresh load, repeated at the host's pace and released, its timers "
       "and windows served meanwhile as the host's thread serves them; FAIL for a key or mouse "
       "button still down after the release, naming the button and the hold; what they did "
       "meanwhile as notes",
       Needs::Loaded, &CheckHeldButtons, 1},
      {"AreYouInFocus",
       "0 or 1; WARN if it does not follow the target's presence (what \"in focus\" means is "
       "the plug-in's own), but a NOTE for 1 always beside a nonzero UseWhenNotInFocus (it wants "
       "every key whatever the focus); UseWhenNotInFocus, where exported, the same on every call "
       "(nonzero: its keys even when not in focus)",
       Needs::Loaded, &CheckFocus},
      {"Configure",
       "given an owner window of plughost's own, as the host gives its window: it returns, shows "
       "at most one window (plughost closes it) and HandleKey behaves the same after it; WARN "
       "otherwise; FAIL for an owner left disabled or destroyed, WARN for one left subclassed, "
       "with children or properties, or with another title",
       Needs::Loaded, &CheckConfigure, 1},
      {"reload",
       "100 unloads and loads: no fault or exception, and handles and private memory do not "
       "keep growing (WARN)",
       Needs::Loaded, &CheckReload, 1},
      {"writes and starts",
       "what its calls in the checks before it wrote to the registry and to files, and the "
       "programs they started, each place once with the first call that did it, as notes: held "
       "back, the user's own as they were",
       Needs::Loadable, &CheckEffects},
      {"call times",
       "the plug-in's own time in the calls of the checks before it, as a note: each export's "
       "median and worst, and how much of the check's time they took; WARN for a HandleKey call "
       "of 100 ms or more, slow each of three times it is made again alone: events of a held "
       "button are due by then, and the host holds them and every other plug-in's",
       Needs::Loadable, &CheckCallTimes},
      {"unload",
       "after every unload of the checks (with a round of calls of its own, the target open, where "
       "the sweep did not run): "
       "nothing of it that can still run (a thread, a windows or WinEvent hook, a timer, a window "
       "or window class with its procedure in it, an exception handler or filter, a thread-pool "
       "timer or wait, a fiber-local callback, a console handler; FAIL naming the call that made "
       "it), and the process as it was (current directory, environment, error mode, priority, "
       "DLL directory, the host thread's priority and locale; the DLL gone; WARN)",
       Needs::Loadable, &CheckUnload},
  };
  // The array converts to a span whose length is deduced from the initializer, so adding an entry
  // here is all the runner needs to pick it up.
  return Entries;
}

}  // namespace plughost
