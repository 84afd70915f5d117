// What check and keymap hold back: with the plug-in's own application open beside them, as a
// program of its own, nothing the plug-in posts or sends reaches it.

#include <gtest/gtest.h>

#include <string>

#include "tests/wine/piped_program.h"
#include "tests/wine/plughost/plughost_fixture.h"

namespace {

constexpr char MainClass[] = "StudioMainWindow";
constexpr char PortClass[] = "StudioPortWindow";
constexpr char PortTitle[] = "Studio Remote Port";

// The studio's application, open from construction until Received() ends it.
class StudioApplication {
 public:
  StudioApplication() {
    std::string error;
    started_ = program_.Start(
        "counting_application.exe",
        std::string(MainClass) + " \"Studio Remote\" " + PortClass + " \"" + PortTitle + "\"", "",
        error);
    EXPECT_TRUE(started_) << error;
    for (int tries = 0; started_ && port_ == nullptr && tries < 200; ++tries) {
      port_ = FindWindowA(PortClass, PortTitle);
      if (port_ == nullptr) Sleep(50);
    }
    EXPECT_NE(port_, nullptr) << "the application's windows never came";
  }

  // Ends it; what it received, listed, and how many.
  DWORD Received(std::string& listed) {
    if (port_ == nullptr) return ~DWORD{0};
    PostMessageA(port_, RegisterWindowMessageA("CountingApplication.Report"), 0, 0);
    std::string err;
    EXPECT_TRUE(program_.Poll(30000, listed, err)) << "the application did not end";
    return program_.exitCode();
  }

 private:
  PipedProgram program_;
  bool started_ = false;
  HWND port_ = nullptr;
};

// The twin posts to (HWND)-1, broadcasts through the system and posts to its window's thread too.
TEST_F(Plughost, CheckAndKeymapDeliverNothingToTheApplicationOpenBesideThem) {
  for (const std::string command :
       {"check --seed 1 --include \"^(HandleKey, target open|window messages|event sequences)$\" ",
        "keymap "}) {
    for (const char* dll : {"StudioPlugin.dll", "EveryWayPlugin.dll"}) {
      SCOPED_TRACE(command + dll);
      StudioApplication application;
      const ProgramRun run = Run(command + dll);
      EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
      std::string listed;
      EXPECT_EQ(application.Received(listed), 0u) << listed << "\n" << run.out;
    }
  }
}

// Every way is shown, each to where it went.
TEST_F(Plughost, PressShowsMessagesToEveryWindowAndToAThread) {
  const ProgramRun run = Run("press --target EveryWayPlugin.dll OK");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  for (const char* part :
       {"posted registered \"StudioRemote.Command\" (3, 0) to every window ((HWND)-1)",
        "broadcast registered \"StudioRemote.Command\" (4, 0) to every window",
        "posted registered \"StudioRemote.Command\" (5, 0) to thread "}) {
    EXPECT_TRUE(Contains(run.out, part)) << "expected: " << part << "\nin:\n" << run.out;
  }
}

}  // namespace
