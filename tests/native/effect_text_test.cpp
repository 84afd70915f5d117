// A plug-in's effects beyond keys and messages in the words plughost's lines use, and the mouse
// buttons an input presses and lets go.

#include "tools/hostkit/words/effect_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace hostkit {
namespace {

// The effect is value-initialised and strncpy copies at most EffectTextSize - 1 bytes, so the
// buffer's last byte stays zero and the text always ends. Values past the fourth are dropped.
Effect Made(EffectKind kind, std::uint32_t action, const char* text = "",
            std::vector<std::int32_t> values = {}) {
  Effect effect{};
  effect.kind = static_cast<std::uint32_t>(kind);
  effect.action = action;
  std::strncpy(effect.text, text, EffectTextSize - 1);
  for (std::size_t i = 0; i < values.size() && i < 4; ++i) effect.values[i] = values[i];
  return effect;
}

// The system's MOUSEEVENTF_* flags, written out here as its documentation gives them.
constexpr std::uint32_t Move = 0x0001, LeftDown = 0x0002, LeftUp = 0x0004, RightDown = 0x0008,
                        XDown = 0x0080, Wheel = 0x0800, Absolute = 0x8000;

// A user's folders with the names plughost writes for them. AppData\Roaming lies inside the
// profile, and the expected words use %APPDATA% for a file there.
const FolderNames Folders = {{R"(C:\Users\me\AppData\Roaming)", "%APPDATA%"},
                             {R"(C:\Users\me)", "%USERPROFILE%"}};

// action holds the MOUSEEVENTF flags for a mouse input and a kind's own code for the other kinds.
// For mouse input, values 0 and 1 are a place or a distance, and value 2 is the X button's number
// or the wheel amount. A clip uses all four values as a rectangle, and a registry value set uses
// value 0 as its type (4 is REG_DWORD).
TEST(EffectText, SaysWhatEachEffectDidAsAWindowsUserReadsIt) {
  using enum EffectKind;
  const struct {
    const char* what;
    Effect effect;
    std::string words;
  } cases[] = {
      {"a click where it is", Made(MouseInput, LeftDown), "left button down"},
      {"a click at a place", Made(MouseInput, Move | Absolute | LeftDown, "", {100, 100}),
       "left button down at (100, 100)"},
      {"a move by some way", Made(MouseInput, Move, "", {-5, 3}), "mouse moved by (-5, 3)"},
      {"two buttons at once", Made(MouseInput, LeftUp | RightDown),
       "left button up, right button down"},
      {"a side button", Made(MouseInput, XDown, "", {0, 0, 2}), "X2 button down"},
      {"the wheel", Made(MouseInput, Wheel, "", {0, 0, -120}), "wheel by -120"},
      {"no flags", Made(MouseInput, 0), "mouse input"},
      {"the cursor moved", Made(CursorMove, 0, "", {10, 20}), "cursor to (10, 20)"},
      {"the cursor confined", Made(CursorClip, 1, "", {0, 0, 50, 60}),
       "cursor confined to (0, 0)-(50, 60)"},
      {"the cursor freed", Made(CursorClip, 0), "cursor freed"},
      {"a value set", Made(RegistryWrite, 2, R"(HKCU\Software\Vendor\LastKey)", {4}),
       R"(sets HKCU\Software\Vendor\LastKey (REG_DWORD))"},
      {"a value of a type of its own", Made(RegistryWrite, 2, R"(HKCU\X\Y)", {99}),
       R"(sets HKCU\X\Y (a type of its own))"},
      {"a key made", Made(RegistryWrite, 1, R"(HKCU\Software\Vendor)"),
       R"(creates the key HKCU\Software\Vendor)"},
      {"a tree deleted", Made(RegistryWrite, 5, R"(HKCU\Software\Vendor)"),
       R"(deletes the key HKCU\Software\Vendor and all below it)"},
      {"a file appended to, in a user's folder",
       Made(FileWrite, 3, R"(C:\Users\me\AppData\Roaming\Vendor\log.txt)"),
       R"(appends to %APPDATA%\Vendor\log.txt)"},
      {"a folder whose name only starts like a user's",
       Made(FileWrite, 1, R"(C:\Users\meadow\x.txt)"), R"(creates C:\Users\meadow\x.txt)"},
      {"a rename", Made(FileWrite, 5, "C:\\Users\\me\\a.txt\nD:\\b.txt"),
       R"(renames %USERPROFILE%\a.txt to D:\b.txt)"},
      {"a folder made", Made(FileWrite, 7, R"(D:\Logs)"), R"(creates the folder D:\Logs)"},
      {"a program started", Made(ProgramStart, 1, "notepad.exe readme.txt"),
       "starts \"notepad.exe readme.txt\""},
      {"a kind it does not know", Made(EffectKind{0}, 0), "does something unknown"},
  };
  // SCOPED_TRACE adds the case's name to any expectation that fails inside this loop body.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DescribeEffect(c.effect, Folders), c.words);
  }
}

TEST(EffectText, MouseButtonsAreTheVirtualKeysOfTheButtons) {
  using enum EffectKind;
  // A values[2] of 1 picks the first X button.
  const Effect both = Made(MouseInput, LeftDown | RightDown | XDown, "", {0, 0, 1});
  // Pressed buttons come back as virtual keys, VK_LBUTTON, VK_RBUTTON and VK_XBUTTON1, in that
  // order. Asking for the releases of an input that only presses gives none.
  EXPECT_EQ(MouseButtons(both, true), (std::vector<std::uint8_t>{0x01, 0x02, 0x05}));
  EXPECT_TRUE(MouseButtons(both, false).empty());
  EXPECT_EQ(MouseButtons(Made(MouseInput, LeftUp), false), (std::vector<std::uint8_t>{0x01}));
  // Not an input of the mouse's buttons, though its action has the same bits.
  EXPECT_TRUE(MouseButtons(Made(RegistryWrite, LeftDown), true).empty());
}

}  // namespace
}  // namespace hostkit
