// The hooks of a plug-in's imports, on a probe DLL that uses every hooked import: what they
// record, that each call still reaches Windows with its arguments, result and last error, and
// which call each key is put down to, from whichever thread. Run on the probe as linked and on a
// copy whose hint/name tables are gone, as some linkers leave them.

#include "tools/hostkit/worker/import_hooks.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/hostkit/supervisor/import_log_reader.h"

namespace hostkit {
namespace {

constexpr const char* ProbeClass = "ImportProbeClass";
constexpr long SomeSerial = 7;
constexpr long EarlierSerial = 5;

void DropHintNameTables(HMODULE module) {
  auto* base = reinterpret_cast<BYTE*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const DWORD imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (auto* import = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports); import->Name != 0;
       ++import) {
    DWORD protection = 0;
    ASSERT_TRUE(VirtualProtect(import, sizeof *import, PAGE_READWRITE, &protection));
    import->OriginalFirstThunk = 0;
    VirtualProtect(import, sizeof *import, protection, &protection);
  }
}

void Join(HANDLE thread) {
  ASSERT_NE(thread, nullptr);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

class ImportHooksTest : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(GetParam());
    ASSERT_NE(module_, nullptr) << GetParam() << ": error " << GetLastError();
    if (std::string_view(GetParam()) == "ImportProbeNoNames.dll") DropHintNameTables(module_);
  }

  void TearDown() override {
    ResetImportHooks();
    if (module_ != nullptr) FreeLibrary(module_);
  }

  void Install() { outcome_ = InstallImportHooks(module_, &log_, &serial_, GetCurrentThreadId()); }

  template <typename Function>
  Function Export(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }

  HMODULE module_ = nullptr;
  ImportLog log_{};
  volatile long serial_ = 0;
  PatchOutcome outcome_;
};

// Answers as an application would: WM_APP+7 with the sum of its arguments, WM_COPYDATA with
// TRUE.
LRESULT CALLBACK AnswerProbe(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 7) return static_cast<LRESULT>(wParam + lParam);
  if (message == WM_COPYDATA) return TRUE;
  return DefWindowProcA(window, message, wParam, lParam);
}

// A window for the probe to find and send to, of a class of the test's own.
class ProbeWindow {
 public:
  ProbeWindow() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = AnswerProbe;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = ProbeClass;
    RegisterClassA(&windowClass);
    window_ = CreateWindowExA(0, ProbeClass, "Import probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
  }
  ~ProbeWindow() { DestroyWindow(window_); }
  ProbeWindow(const ProbeWindow&) = delete;
  ProbeWindow& operator=(const ProbeWindow&) = delete;

  [[nodiscard]] HWND handle() const { return window_; }

 private:
  HWND window_;
};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

TEST_P(ImportHooksTest, PatchesEveryHookedImportTheProbeHas) {
  Install();
  std::vector<std::string> patched;
  std::transform(outcome_.patched.begin(), outcome_.patched.end(), std::back_inserter(patched),
                 Lower);
  std::sort(patched.begin(), patched.end());
  EXPECT_EQ(patched,
            (std::vector<std::string>{
                "kernel32.dll!addvectoredexceptionhandler", "kernel32.dll!createthread",
                "kernel32.dll!removevectoredexceptionhandler", "msvcrt.dll!_beginthread",
                "msvcrt.dll!_beginthreadex", "user32.dll!findwindowa", "user32.dll!findwindowexa",
                "user32.dll!findwindowexw", "user32.dll!findwindoww",
                "user32.dll!getforegroundwindow", "user32.dll!keybd_event",
                "user32.dll!postmessagea", "user32.dll!postmessagew", "user32.dll!sendinput",
                "user32.dll!sendmessagecallbackw", "user32.dll!sendmessagetimeouta",
                "user32.dll!sendmessagew", "user32.dll!sendnotifymessagea"}));
  EXPECT_TRUE(outcome_.failed.empty()) << outcome_.failed.front();
}

TEST_P(ImportHooksTest, RecordsEachWindowLookupOnceAndPassesItOn) {
  const ProbeWindow window;
  ASSERT_NE(window.handle(), nullptr);
  Install();
  EXPECT_EQ(Export<HWND(__cdecl*)()>("ProbeLookups")(), window.handle());

  struct Expected {
    WindowFinder finder;
    TextKind classKind;
    std::string windowClass;  // or the atom's number
    TextKind titleKind;
    std::string title;
  };
  const Expected expected[] = {
      {WindowFinder::FindWindowA, TextKind::Text, ProbeClass, TextKind::Text, "Import probe"},
      {WindowFinder::FindWindowW, TextKind::Null, "", TextKind::Text, "Probe \xC3\xA9"},
      {WindowFinder::FindWindowExA, TextKind::Atom, "32770", TextKind::Null, ""},
      {WindowFinder::FindWindowExW, TextKind::Text, ProbeClass, TextKind::Null, ""},
      {WindowFinder::FindWindowA, TextKind::Text, ProbeClass, TextKind::Truncated,
       std::string(LookupTextSize - 1, 'T')},
  };
  const ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.lookups.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    const WindowLookup& lookup = reading.lookups[i];
    const Expected& want = expected[i];
    EXPECT_EQ(lookup.finder, static_cast<std::uint32_t>(want.finder));
    EXPECT_EQ(lookup.windowClass.kind, static_cast<std::uint32_t>(want.classKind));
    EXPECT_EQ(want.classKind == TextKind::Atom ? std::to_string(lookup.windowClass.atom)
                                               : std::string(lookup.windowClass.text),
              want.windowClass);
    EXPECT_EQ(lookup.title.kind, static_cast<std::uint32_t>(want.titleKind));
    EXPECT_EQ(std::string(lookup.title.text), want.title);
  }
  EXPECT_EQ(reading.lookupsDropped, 0);
  EXPECT_EQ(reading.foregroundQueries, 2);
}

TEST_P(ImportHooksTest, PutsEachKeyDownToTheCallThatCausedIt) {
  Install();
  serial_ = SomeSerial;
  Export<void(__cdecl*)()>("ProbeKeys")();
  serial_ = EarlierSerial;
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE late = Export<HANDLE(__cdecl*)(HANDLE)>("ProbeStartLateKey")(go);
  const DWORD returnedAt = GetTickCount();
  NoteCallReturned(EarlierSerial, returnedAt);
  serial_ = 0;
  SetEvent(go);
  Join(late);
  CloseHandle(go);

  constexpr auto Calling = KeyOrigin::CallingThread;
  constexpr auto Started = KeyOrigin::StartedThread;
  // Where the call that started the thread stood: nothing to say for the calling thread's keys.
  constexpr auto None = OriginState::Unknown;
  constexpr auto Running = OriginState::Running;
  struct Expected {
    BYTE vk;
    KeyOrigin origin;
    long serial;
    OriginState state;
  };
  const Expected expected[] = {
      {VK_F14, Calling, SomeSerial, None},     // keybd_event
      {VK_F15, Started, SomeSerial, Running},  // from a CreateThread thread
      {VK_F16, Started, SomeSerial, Running},  // from a thread that thread started
      {VK_F17, Calling, SomeSerial, None},     // SendInput, its mouse input left out
      {VK_F18, Started, SomeSerial, Running},  // from a _beginthreadex thread
      {VK_F20, Started, SomeSerial, Running},  // from a _beginthread thread
      {VK_F19, Started, EarlierSerial, OriginState::Returned}  // after its call returned
  };
  const ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.keys.size(), 2 * std::size(expected));
  for (std::size_t i = 0; i < reading.keys.size(); ++i) {
    const SentKey& key = reading.keys[i];
    const Expected& want = expected[i / 2];
    SCOPED_TRACE(testing::Message() << "key " << i << ", VK " << int{want.vk});
    EXPECT_EQ(key.vk, want.vk);
    EXPECT_EQ(key.released, i % 2);
    EXPECT_EQ(key.origin, static_cast<std::uint32_t>(want.origin));
    EXPECT_EQ(key.serial, want.serial);
    EXPECT_EQ(key.threadId == GetCurrentThreadId(), want.origin == Calling);
    EXPECT_EQ(key.originState, static_cast<std::uint32_t>(want.state));
    if (want.state == OriginState::Returned) {
      EXPECT_EQ(key.originReturnedAt, returnedAt);
    }
  }
  EXPECT_NE(reading.keys[2].threadId, reading.keys[4].threadId) << "F15 and F16, two threads";
}

using ProbeMessages = LRESULT(__cdecl*)(HWND, HWND, DWORD_PTR*);

std::uint32_t Word(HWND window) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(window));
}

// A window that was, and so whose handle leads nowhere now.
HWND GoneWindow() {
  HWND window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  DestroyWindow(window);
  return window;
}

TEST_P(ImportHooksTest, RecordsEachMessageWithWhereItLeadsAndTheCallThatSentIt) {
  const ProbeWindow window;
  ASSERT_NE(window.handle(), nullptr);
  HWND gone = GoneWindow();
  Install();
  serial_ = SomeSerial;
  DWORD_PTR copyDataAnswer = 0;
  const DWORD before = GetTickCount();
  EXPECT_EQ(Export<ProbeMessages>("ProbeMessages")(window.handle(), gone, &copyDataAnswer), 38);
  const DWORD after = GetTickCount();
  EXPECT_EQ(copyDataAnswer, DWORD_PTR{TRUE});

  const UINT registered = RegisterWindowMessageA("ImportProbe.Command");
  enum class To { Window, Gone, Everyone };
  constexpr auto None = PointerPlace::None;
  constexpr auto Any = ~std::uint32_t{0};  // a pointer, its value the probe's to know
  struct Expected {
    MessageSender sender;
    To to;
    UINT message;
    std::uint32_t wParam, lParam;
    PointerPlace wParamPlace, lParamPlace;
    bool succeeded;
    KeyOrigin origin;
  };
  using enum MessageSender;
  constexpr auto Calling = KeyOrigin::CallingThread;
  const Expected expected[] = {
      {PostMessageA, To::Window, registered, 1, 2, None, None, true, Calling},
      {SendMessageW, To::Window, WM_APP + 7, 37, 1, None, None, true, Calling},
      {SendMessageTimeoutA, To::Window, WM_COPYDATA, 0, Any, None, None, true, Calling},
      {PostMessageA, To::Window, WM_APP + 1, 0, Any, None, PointerPlace::PluginImage, true,
       Calling},
      {PostMessageA, To::Window, WM_APP + 2, Any, Any, PointerPlace::Stack,
       PointerPlace::OtherMemory, true, Calling},
      {SendMessageCallbackW, To::Window, WM_APP + 3, 0, 0, None, None, true, Calling},
      {PostMessageW, To::Window, WM_APP + 4, 0, 0, None, None, true, KeyOrigin::StartedThread},
      {PostMessageA, To::Gone, WM_APP + 5, 0, 0, None, None, false, Calling},
      {SendNotifyMessageA, To::Everyone, registered, 0, 0, None, None, true, Calling},
  };
  const ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.messages.size(), std::size(expected));
  EXPECT_EQ(reading.messagesLost, 0);
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const SentMessage& sent = reading.messages[i];
    const Expected& want = expected[i];
    SCOPED_TRACE(testing::Message() << "message " << i);
    EXPECT_EQ(sent.sender, static_cast<std::uint32_t>(want.sender));
    const HWND to[] = {window.handle(), gone, HWND_BROADCAST};
    EXPECT_EQ(sent.window, Word(to[static_cast<int>(want.to)]));
    EXPECT_EQ(sent.message, want.message);
    if (want.wParam != Any) {
      EXPECT_EQ(sent.wParam, want.wParam);
    }
    if (want.lParam != Any) {
      EXPECT_EQ(sent.lParam, want.lParam);
    }
    EXPECT_EQ(sent.wParamPlace, static_cast<std::uint32_t>(want.wParamPlace));
    EXPECT_EQ(sent.lParamPlace, static_cast<std::uint32_t>(want.lParamPlace));
    EXPECT_EQ(sent.succeeded, want.succeeded ? 1u : 0u);
    const bool ours = want.to == To::Window;
    EXPECT_EQ(sent.windowProcessId, ours ? GetCurrentProcessId() : 0);
    EXPECT_EQ(sent.windowThreadId, ours ? GetCurrentThreadId() : 0);
    EXPECT_EQ(std::string(sent.registeredName),
              want.message == registered ? "ImportProbe.Command" : "");
    EXPECT_EQ(sent.origin, static_cast<std::uint32_t>(want.origin));
    EXPECT_EQ(sent.serial, SomeSerial);
    EXPECT_EQ(sent.threadId == GetCurrentThreadId(), want.origin == Calling);
    EXPECT_EQ(sent.originState,
              static_cast<std::uint32_t>(want.origin == Calling ? OriginState::Unknown
                                                                : OriginState::Running));
    // When it was sent and how long it took, on the one clock: within the probe's call.
    EXPECT_LE(sent.sentAt - before, after - before);
    EXPECT_LE(sent.sentAt - before + sent.waitedMs, after - before);
  }
  const SentMessage& copyData = reading.messages[2];
  EXPECT_EQ(copyData.timeoutMs, 1000u);
  EXPECT_EQ(copyData.timeoutFlags, static_cast<std::uint32_t>(SMTO_ABORTIFHUNG));
  EXPECT_EQ(copyData.carried, static_cast<std::uint32_t>(CarriedData::Read));
  EXPECT_EQ(copyData.dataTag, 3u);
  EXPECT_EQ(copyData.dataSize, 5u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(copyData.data), 5), "hello");
  EXPECT_EQ(reading.messages[1].timeoutMs, 0u);
}

TEST_P(ImportHooksTest, LeavesTheLastErrorAsTheHookedFunctionDoes) {
  constexpr DWORD Before = 4321;
  const auto lastError = Export<DWORD(__cdecl*)(int, DWORD)>("ProbeLastError");
  constexpr int Functions = 7;  // keybd_event, GetForegroundWindow, FindWindowA and W,
                                // CreateThread, PostMessageA, a SendInput that fails
  std::vector<DWORD> unhooked;
  unhooked.reserve(Functions);
  for (int which = 0; which < Functions; ++which) unhooked.push_back(lastError(which, Before));
  Install();
  for (int which = 0; which < Functions; ++which) {
    EXPECT_EQ(lastError(which, Before), unhooked[which]) << "function " << which;
  }
}

TEST_P(ImportHooksTest, AfterAResetCallsStillPassButNothingIsRecorded) {
  const ProbeWindow window;
  Install();
  ResetImportHooks();
  EXPECT_EQ(Export<HWND(__cdecl*)()>("ProbeLookups")(), window.handle());
  Export<void(__cdecl*)()>("ProbeKeys")();
  DWORD_PTR answer = 0;
  Export<ProbeMessages>("ProbeMessages")(window.handle(), nullptr, &answer);
  const ImportLogReading reading = ReadImportLog(log_);
  EXPECT_TRUE(reading.lookups.empty());
  EXPECT_TRUE(reading.keys.empty());
  EXPECT_TRUE(reading.messages.empty());
  EXPECT_EQ(reading.foregroundQueries, 0);
}

INSTANTIATE_TEST_SUITE_P(Probes, ImportHooksTest,
                         testing::Values("ImportProbe.dll", "ImportProbeNoNames.dll"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           const std::string_view name = info.param;
                           return std::string(name.substr(0, name.find('.')));
                         });

}  // namespace
}  // namespace hostkit
