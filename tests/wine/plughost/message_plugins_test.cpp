// Plug-ins that drive their application by window messages, not keys: plughost opens every
// window they look for, shows what each event posts or sends with its arguments and the window
// it went to, and judges the hazards a seasoned Windows developer knows.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/wine/plughost/plughost_fixture.h"

namespace {

// Its second window is looked for only as it handles keys: found, opened, and the messages
// there shown with their arguments, the registered one by its name, the data of a WM_COPYDATA.
TEST_F(Plughost, PressShowsWhatAPlugInPostsToItsSecondWindow) {
  const ProgramRun run = Run("press --target StudioPlugin.dll Play OK Stop");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(run.out,
            "Play (37): press -> posted WM_APP+7 (37, 1) to \"Studio Remote Port\", release -> "
            "posted WM_APP+7 (37, 0) to \"Studio Remote Port\"\n"
            "OK (34): press -> posted registered \"StudioRemote.Command\" (1, 0) to \"Studio "
            "Remote Port\", posted registered \"StudioRemote.Command\" (2, 0) to every window "
            "(HWND_BROADCAST), release -> not handled\n"
            "Stop (39): press -> sent WM_COPYDATA (0, 5 bytes tagged 3: 73 74 6f 70 21) to "
            "\"Studio Remote Port\", release -> not handled\n");
}

// Its keys are handled with both its windows open, and what it sends there is what it does.
TEST_F(Plughost, CheckHandlesTheKeysOfAPlugInThatPostsToASecondWindow) {
  const ProgramRun run =
      Run("check --seed 1 --include \"^(target|HandleKey, target open|window messages)$\" "
          "StudioPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  for (const std::string& line : {
           std::string("NOTE  target                  targets: class \"StudioMainWindow\" "
                       "(AreYouInFocus looks for it; in front, since it compares it with the "
                       "foreground window) and title \"Studio Remote Port\" (it posts or sends its "
                       "messages there), as the plug-in looks for them\n"),
           std::string("104 handled, 104 posted or sent window messages: results 0 or 1"),
           std::string("PASS  window messages         104 of the sweeps' 139516 calls posted or "
                       "sent window messages ("),
           std::string("1 that send made again with its windows not answering for 2000 ms: none "
                       "waited for them\n"),
       }) {
    EXPECT_TRUE(Contains(run.out, line)) << "expected: " << line << "\nin:\n" << run.out;
  }
  EXPECT_FALSE(Contains(run.out, "WARN  ")) << run.out;
}

// Each twin differs from it in one message, and its fault is named with the call that made it.
TEST_F(Plughost, CheckNamesEachWindowMessageHazard) {
  const struct {
    const char* dll;
    std::string fail;
  } cases[] = {
      {"BlockingSendPlugin.dll", "FAIL  window messages         HandleKey(0, 39, 1) waited "},
      {"BlockingSendPlugin.dll",
       " ms in SendMessageA (sent WM_APP+8 (39, 1) to \"Studio Remote Port\"), while the window "
       "did not answer for 2000 ms: an application that stops answering holds up the host's key "
       "handling for every plug-in; post the message (PostMessage), or send it with a short "
       "time-out (SendMessageTimeout with SMTO_ABORTIFHUNG)\n"},
      {"BroadcastPlugin.dll",
       "FAIL  window messages         HandleKey(0, 37, 1) posted WM_APP+9 (37, 1) to every window "
       "(HWND_BROADCAST): a private message number reaches every program's windows"},
      {"PointerPostPlugin.dll",
       "FAIL  window messages         HandleKey(0, 38, 1) posted WM_APP+10 (0, 0x"},
      {"PointerPostPlugin.dll",
       " is an address in the plug-in's own DLL, which means nothing in the receiving process "
       "(WM_COPYDATA carries data to another process)\n"},
  };
  std::string checked;
  ProgramRun run;
  for (const auto& c : cases) {
    if (checked != c.dll) {
      checked = c.dll;
      run =
          Run("check --seed 1 --include \"^(HandleKey, target open|window messages)$\" " + checked);
      EXPECT_EQ(run.exitCode, 1u) << checked << "\n" << run.out << run.err;
      EXPECT_EQ(Occurrences(run.out, "FAIL  "), 1u) << checked << "\n" << run.out;
    }
    EXPECT_TRUE(Contains(run.out, c.fail)) << "expected: " << c.fail << "\nin:\n" << run.out;
  }
}

// A message a thread posts after its call returned is put down to the call that started it: a
// note, since it types into nothing.
TEST_F(Plughost, CheckPutsALateMessageDownToTheCallThatStartedItsThread) {
  const ProgramRun run =
      Run("check --seed 1 --include \"^(HandleKey, target open)$\" LatePostPlugin.dll");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_TRUE(Contains(run.out,
                       "NOTE  HandleKey, target open  HandleKey(0, 36, 1) started a thread that "
                       "posted WM_APP+7 (36, 1) to \"Studio Remote Port\" "))
      << run.out;
  EXPECT_TRUE(Contains(run.out, " ms after the call returned\n")) << run.out;
}

}  // namespace
