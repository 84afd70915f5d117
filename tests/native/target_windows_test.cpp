// The windows plughost opens for a plug-in that looks for several, and how it names them.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/host/target_window.h"

namespace {

using plughost::TargetWindow;
using plughost::WindowLookup;

const WindowLookup Studio{"FindWindowA", "StudioMainWindow", std::nullopt, std::nullopt};
const WindowLookup StudioWide{"FindWindowW", "StudioMainWindow", std::nullopt, std::nullopt};
const WindowLookup Port{"FindWindowA", std::nullopt, std::nullopt, "Studio Remote Port"};
const WindowLookup ByAtom{"FindWindowExA", std::nullopt, 32770, std::nullopt};
const std::string Morlune = "ThunderRT6FormDC";

std::string Names(const std::vector<TargetWindow>& targets) {
  std::string text;
  for (const TargetWindow& target : targets) {
    text += (text.empty() ? "" : " | ") + target.Describe() + (target.drivesFocus ? " F" : "") +
            (target.inFront ? " front" : "");
  }
  return text;
}

TEST(TargetWindows, OneStandInForEachWindowLookedForTheFocusOneInFront) {
  const struct {
    std::vector<plughost::GivenTarget> given;
    std::vector<WindowLookup> lookups;
    std::vector<bool> focus;
    bool foreground;
    const char* targets;
  } cases[] = {
      // The window AreYouInFocus looks for is the one compared with the foreground window.
      {{},
       {Port, Studio},
       {false, true},
       true,
       R"(title "Studio Remote Port" | class "StudioMainWindow" F front)"},
      // The A and W lookups of one window are one window.
      {{},
       {Studio, StudioWide, Port},
       {true},
       false,
       R"(class "StudioMainWindow" F | title "Studio Remote Port")"},
      // No focus lookup known: the first is in front.
      {{},
       {Studio, Port},
       {},
       true,
       R"(class "StudioMainWindow" front | title "Studio Remote Port")"},
      // Windows a stand-in cannot be: Morlune's, the default.
      {{}, {ByAtom}, {}, false, R"(class "ThunderRT6FormDC")"},
      // The command line's windows win, in order.
      {{{"A", std::nullopt}, {std::nullopt, "T"}},
       {Studio},
       {true},
       false,
       R"(class "A" | title "T")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Names(plughost::ChooseTargets(c.given, c.lookups, c.focus, c.foreground, Morlune)),
              c.targets);
  }
}

TEST(TargetWindows, AtMostSoManyWindowsAreOpened) {
  constexpr int Looked = 20;
  std::vector<WindowLookup> lookups;
  lookups.reserve(Looked);
  for (int i = 0; i < Looked; ++i) {
    lookups.push_back({"FindWindowA", "Window" + std::to_string(i), std::nullopt, std::nullopt});
  }
  EXPECT_EQ(plughost::ChooseTargets({}, lookups, {}, false, Morlune).size(),
            plughost::MaxTargetWindows);
}

TEST(TargetWindows, TheAccountSaysWhatEachWindowDrives) {
  std::vector<TargetWindow> targets =
      plughost::ChooseTargets({}, {Studio, Port}, {true, false}, true, Morlune);
  targets[1].receivesMessages = true;
  EXPECT_EQ(plughost::TargetsAccount(targets),
            R"(targets: class "StudioMainWindow" (AreYouInFocus looks for it; in front, since it )"
            R"(compares it with the foreground window) and title "Studio Remote Port" (it posts )"
            R"(or sends its messages there), as the plug-in looks for them)");
  // One window reads as it always has, with where its messages go where it gets them.
  std::vector<TargetWindow> one = plughost::ChooseTargets({}, {Port}, {}, false, Morlune);
  EXPECT_EQ(plughost::TargetsAccount(one),
            R"(target: title "Studio Remote Port", as the plug-in looks for it)");
  one[0].receivesMessages = true;
  EXPECT_EQ(plughost::TargetsAccount(one),
            R"(target: title "Studio Remote Port", as the plug-in looks for it; it posts or )"
            R"(sends its messages there)");
}

}  // namespace
