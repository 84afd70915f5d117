// The worker calls the plug-in from one thread that serves its window messages between calls, as
// the host's window thread does: its timers, windows and posted messages run, and what they do is
// put down to the call that set them going. press and host play time as the host does.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

// A long press's action comes from a timer during the hold, a short press's at the release; a key
// a timer lets go a moment after the release is no stuck key.
TEST_F(Plughost, PressPlaysTimeAsTheHostDoes) {
  const ProgramRun run = Run("press LongPressPlugin.dll OK OK@1.5s @200ms Play");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  EXPECT_EQ(run.err, "");
  for (const char* part :
       {"OK (34): press -> handled, no keystroke, release -> Enter\n",
        "OK (34), held 1.5 s: press -> handled, no keystroke, 14 repeats -> handled, no "
        "keystroke, release -> handled, no keystroke; HandleKey(0, 34, 1)'s timer sent F8↓ F8↑ ",
        "\npause 200 ms\n",
        "Play (37): press -> Shift↓, release -> not handled; HandleKey(0, 37, 1)'s timer sent "
        "Shift↑ "}) {
    EXPECT_TRUE(Contains(run.out, part)) << part << "\nseen:\n" << run.out;
  }
}

// A key a timer lets go is no stuck key; one a window's procedure leaves down is, and so is one
// only a long press leaves down. Each with the checks that show it, so that each run is short.
TEST_F(Plughost, CheckServesTimersAndWindowsAsTheHostsThread) {
  const struct {
    const char* arguments;
    DWORD exitCode;
    std::vector<const char*> parts;
  } cases[] = {
      {"--events 200 --include \"^(HandleKey, target open|event sequences|held buttons)$\" "
       "LongPressPlugin.dll",
       0,
       {"NOTE  held buttons            OK (34), held 1.5 s: HandleKey(0, 34, 1)'s timer sent F8↓ "
        "F8↑ ",
        "LongPressPlugin.dll: 3 PASS, 0 WARN, 0 FAIL, 0 SKIP\n"}},
      {"--include \"^HandleKey, target open$\" WindowStuckPlugin.dll",
       1,
       {"FAIL  HandleKey, target open  Stop (39): Ctrl still down after the release, HandleKey(0, "
        "39, 0), of the press HandleKey(0, 39, 1)"}},
      {"--include \"^held buttons$\" LongPressStuckPlugin.dll",
       1,
       {"FAIL  held buttons            OK (34), held 1.5 s: Shift still down after the release "
        "(plughost released it)\n"}},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run(std::string("check --budget none ") + c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments << "\n" << run.out;
    for (const char* part : c.parts) {
      EXPECT_TRUE(Contains(run.out, part)) << part << "\nseen:\n" << run.out;
    }
  }
}

// keymap tells a release action and a long press's apart from the press.
TEST_F(Plughost, KeymapTellsPressReleaseAndHoldApart) {
  const ProgramRun run = Run("keymap LongPressPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.err;
  for (const char* row :
       {"\n| OK | 34 | handled, no keystroke |\n", "\n| OK, released | 34 | Enter |\n",
        "\n| OK, held 1.5 s | 34 | HandleKey(0, 34, 1)'s timer sent F8↓ F8↑ ",
        "\n| OK, held 1.5 s, released | 34 | handled, no keystroke |\n"}) {
    EXPECT_TRUE(Contains(run.out, row)) << row << "\nseen:\n" << run.out;
  }
}

// The application's stand-ins as an author needs them: an answer to the plug-in's question, open
// but not in front, in front through a window they own; with several plug-ins, each one's in
// front when its events come.
TEST_F(Plughost, StandInsAnswerAndComeToTheFrontAsAsked) {
  const struct {
    const char* arguments;
    const char* out;
  } cases[] = {
      {"press --target QuestionPlugin.dll OK",
       "OK (34): press -> not handled, yet sent WM_USER+136 (0, 0) to a \"JukeboxApp\" window, "
       "release -> not handled\n"},
      {"press --target --reply WM_USER+136=12 QuestionPlugin.dll OK",
       "OK (34): press -> F7, sent WM_USER+136 (0, 0) to a \"JukeboxApp\" window, release -> not "
       "handled\n"},
      {"press --target ForegroundPlugin.dll Digit1",
       "Digit1 (1): press -> 1, release -> not handled\n"},
      {"press --target --front never ForegroundPlugin.dll Digit1",
       "Digit1 (1): not delivered, ForegroundPlugin.dll is not in focus\n"},
      {"press --target --front owned ForegroundPlugin.dll Digit1",
       "Digit1 (1): not delivered, ForegroundPlugin.dll is not in focus\n"},
      {"host --target ForegroundPlugin.dll OtherForegroundPlugin.dll -- Digit1",
       "Digit1 (1): press -> ForegroundPlugin.dll: 1, release -> not handled\n"},
      {"host --target OtherForegroundPlugin.dll ForegroundPlugin.dll -- Digit1",
       "Digit1 (1): press -> OtherForegroundPlugin.dll: 1, release -> not handled\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Run(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << c.arguments << "\n" << run.err;
    EXPECT_EQ(run.out, c.out) << c.arguments;
  }
}

}  // namespace
