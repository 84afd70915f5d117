// What check and keymap hold back: with the plug-in's own application open beside them, as a
// program of its own, nothing the plug-in posts or sends reaches it; its mouse input, registry and
// file writes and the programs it starts are shown, and kept off the desktop, the user's registry
// and files; press, the user's own session, lets them through.

#include <gtest/gtest.h>

#include <cstdlib>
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

// The studio's twin posts and sends as it does, and to (HWND)-1, through the system's broadcast
// and to its window's thread too.
TEST_F(Plughost, CheckAndKeymapDeliverNothingToTheApplicationOpenBesideThem) {
  for (const std::string command :
       {"check --seed 1 --include \"^(HandleKey, target open|window messages)$\" ", "keymap "}) {
    SCOPED_TRACE(command);
    StudioApplication application;
    const ProgramRun run = Run(command + "EveryWayPlugin.dll");
    EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
    std::string listed;
    EXPECT_EQ(application.Received(listed), 0u) << listed << "\n" << run.out;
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

// What SettingsPlugin writes and starts, where a Windows user would look for it.
struct SettingsPlaces {
  static std::string Folder(const char* variable, const char* name) {
    const char* root = std::getenv(variable);
    return std::string(root != nullptr ? root : "") + "\\" + name;
  }
  const std::string log = Folder("APPDATA", "PlughostSample\\log.txt");
  const std::string logFolder = Folder("APPDATA", "PlughostSample");
  const std::string started = Folder("TEMP", "PlughostSampleStarted");

  static bool KeyExists(const char* key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
  }
  // A key of plughost's scratch copies still in the user's registry.
  static bool ScratchKeyLeft() {
    HKEY software = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &software) != ERROR_SUCCESS) {
      return false;
    }
    bool left = false;
    char name[256];
    for (DWORD i = 0;; ++i) {
      DWORD size = sizeof name;
      if (RegEnumKeyExA(software, i, name, &size, nullptr, nullptr, nullptr, nullptr) !=
          ERROR_SUCCESS) {
        break;
      }
      left = left || std::string(name).rfind("plughost-scratch-", 0) == 0;
    }
    RegCloseKey(software);
    return left;
  }
  static bool Exists(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  // Nothing of the plug-in's, nor of plughost's scratch copies, in the registry or the files.
  void ExpectNone(const std::string& after) const {
    EXPECT_FALSE(KeyExists("Software\\PlughostSample")) << after;
    EXPECT_FALSE(ScratchKeyLeft()) << after;
    EXPECT_FALSE(Exists(logFolder)) << after;
    EXPECT_FALSE(Exists(started)) << after;
    WIN32_FIND_DATAA found{};
    HANDLE scratch = FindFirstFileA(Folder("TEMP", "plughost-scratch-*").c_str(), &found);
    EXPECT_EQ(scratch, INVALID_HANDLE_VALUE) << after << ": " << found.cFileName;
    if (scratch != INVALID_HANDLE_VALUE) FindClose(scratch);
  }
  void Remove() const {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\PlughostSample");
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\PlughostSample");
    DeleteFileA(log.c_str());
    RemoveDirectoryA(logFolder.c_str());
    RemoveDirectoryA(started.c_str());
  }
};

// Its settings are read back from where they were kept, so it handles its keys; each place is a
// note of check's, and nothing reaches the user's registry, files or programs.
TEST_F(Plughost, CheckAndKeymapShowAndContainRegistryFileWritesAndProgramStarts) {
  const SettingsPlaces places;
  places.Remove();
  const ProgramRun check =
      Run("check --seed 1 --include \"^(HandleKey, target open|writes and starts)$\" "
          "SettingsPlugin.dll");
  EXPECT_EQ(check.exitCode, 0u) << check.out << check.err;
  for (const char* line : {
           "NOTE  writes and starts       HandleKey(0, 0, 1) creates the key "
           "HKCU\\Software\\PlughostSample\n",
           "NOTE  writes and starts       HandleKey(0, 0, 1) sets "
           "HKCU\\Software\\PlughostSample\\LastKey (REG_DWORD)\n",
           "NOTE  writes and starts       HandleKey(0, 0, 1) appends to "
           "%APPDATA%\\PlughostSample\\log.txt\n",
           "NOTE  writes and starts       HandleKey(0, 34, 1) starts \"cmd.exe /c mkdir "
           "\"%TEMP%\\PlughostSampleStarted\"\"",
           "PASS  writes and starts       ",
           "\nheld back: ",
       }) {
    EXPECT_TRUE(Contains(check.out, line)) << "expected: " << line << "\nin:\n" << check.out;
  }
  EXPECT_FALSE(Contains(check.out, "WARN  ")) << check.out;
  places.ExpectNone("after check");
  const ProgramRun keymap = Run("keymap SettingsPlugin.dll");
  EXPECT_EQ(keymap.exitCode, 0u) << keymap.out << keymap.err;
  EXPECT_TRUE(Contains(keymap.out,
                       "| Digit 7 | 7 | sets HKCU\\Software\\PlughostSample\\LastKey "
                       "(REG_DWORD), appends to %APPDATA%\\PlughostSample\\log.txt |"))
      << keymap.out << keymap.err;
  places.ExpectNone("after keymap");
}

// press is the user's own session: what the plug-in writes and starts is real, as in the host.
TEST_F(Plughost, PressShowsAndMakesTheWritesAndStartsOfAPlugIn) {
  const SettingsPlaces places;
  places.Remove();
  const ProgramRun run = Run("press SettingsPlugin.dll Digit3 OK");
  EXPECT_EQ(run.exitCode, 0u) << run.out << run.err;
  EXPECT_EQ(run.out,
            "Digit3 (3): press -> creates the key HKCU\\Software\\PlughostSample, sets "
            "HKCU\\Software\\PlughostSample\\LastKey (REG_DWORD), creates the folder "
            "%APPDATA%\\PlughostSample, appends to %APPDATA%\\PlughostSample\\log.txt, release -> "
            "not handled\n"
            "OK (34): press -> starts \"cmd.exe /c mkdir \"%TEMP%\\PlughostSampleStarted\"\", "
            "release -> not handled\n");
  EXPECT_TRUE(SettingsPlaces::KeyExists("Software\\PlughostSample"));
  EXPECT_TRUE(SettingsPlaces::Exists(places.log));
  bool started = false;
  for (int tries = 0; !started && tries < 100; ++tries) {
    started = SettingsPlaces::Exists(places.started);
    if (!started) Sleep(100);
  }
  EXPECT_TRUE(started) << "the program it started made no folder";
  places.Remove();
}

// The mouse pad's clicks are shown as keys are; in check they are held back, the cursor stays
// where it was, and a button its release leaves down is the plug-in's fault, let go by plughost.
TEST_F(Plughost, MouseInputIsShownHeldBackInCheckAndAButtonLeftDownFails) {
  const ProgramRun press = Run("press PointerPlugin.dll LeftClick");
  EXPECT_EQ(press.exitCode, 0u) << press.out << press.err;
  // It looks for no window: nothing is said of one.
  EXPECT_EQ(press.out,
            "LeftClick (11): press -> left button down at (100, 100), release -> left button up\n");
  POINT before{};
  GetCursorPos(&before);
  const ProgramRun clean =
      Run("check --seed 1 --include \"^HandleKey, target open$\" PointerPlugin.dll");
  EXPECT_EQ(clean.exitCode, 0u) << clean.out << clean.err;
  EXPECT_TRUE(Contains(clean.out, "\nheld back: ")) << clean.out;
  EXPECT_TRUE(Contains(clean.out, " mouse inputs, ")) << clean.out;
  EXPECT_TRUE(Contains(clean.out, " cursor changes\n")) << clean.out;
  POINT after{};
  GetCursorPos(&after);
  EXPECT_TRUE(before.x == after.x && before.y == after.y)
      << "(" << before.x << ", " << before.y << ") became (" << after.x << ", " << after.y << ")";
  const ProgramRun stuck =
      Run("check --seed 1 --include \"^HandleKey, target open$\" PointerStuckPlugin.dll");
  EXPECT_EQ(stuck.exitCode, 1u) << stuck.out << stuck.err;
  EXPECT_TRUE(Contains(stuck.out,
                       "FAIL  HandleKey, target open  LeftClick (11): LeftButton still "
                       "down after the release"))
      << stuck.out;
  EXPECT_TRUE(Contains(stuck.out,
                       "WARN  HandleKey, target open  HandleKey(0, 16, 1) returned 0 yet sent "
                       "mouse input"))
      << stuck.out;
  const ProgramRun played = Run("press PointerStuckPlugin.dll LeftClick");
  EXPECT_EQ(played.exitCode, 1u) << played.out << played.err;
  EXPECT_TRUE(Contains(played.err,
                       "LeftClick (11): LeftButton still down after the release, "
                       "HandleKey(0, 11, 0) (plughost released it)"))
      << played.err;
  EXPECT_EQ(GetAsyncKeyState(VK_LBUTTON) & 0x8000, 0) << "plughost left the button down";
}

}  // namespace
