// StudioPlugin: drives "Studio Remote" by window messages, not keystrokes. The application has
// two top-level windows: its main window (class "StudioMainWindow"), which decides focus, and a
// port window (title "Studio Remote Port"), which takes its commands. The playback keys post
// WM_APP+7 (key, state); OK posts the registered "StudioRemote.Command" to the port and
// broadcasts it; Stop sends WM_COPYDATA with a time-out, so a hung application cannot hold the
// host up. Each definition below makes a twin that differs in one message:
//   STUDIO_BLOCKING_SEND      Stop sends WM_APP+8 with SendMessage, which waits for ever
//   STUDIO_BROADCAST_PRIVATE  Play's press also broadcasts the private WM_APP+9
//   STUDIO_POST_POINTER       Pause's press posts WM_APP+10 with a pointer into this DLL
//   STUDIO_LATE_POST          Rewind's press posts its WM_APP+7 from a thread, 200 ms after the
//                             call returned (the thread keeps the DLL loaded till it is done)
//   STUDIO_EVERY_WAY          OK also reaches every window through (HWND)-1 and
//                             BroadcastSystemMessage, and the port's thread through
//                             PostThreadMessage

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr UINT PlaybackCommand = WM_APP + 7;
#if defined(STUDIO_BLOCKING_SEND)
constexpr UINT BlockingStop = WM_APP + 8;
#else
constexpr UINT StopTimeoutMs = 200;
#endif
#if defined(STUDIO_BROADCAST_PRIVATE)
constexpr UINT PrivateBroadcast = WM_APP + 9;
#endif
#if defined(STUDIO_POST_POINTER)
constexpr UINT PointerCommand = WM_APP + 10;
#endif

// Registered at first use. A guarded local static would link in the threads runtime, whose
// handles a static build leaves behind at every unload.
UINT command = 0;

UINT Command() {
  if (command == 0) command = RegisterWindowMessageA("StudioRemote.Command");
  return command;
}

bool IsPlayback(std::uint16_t key) {
  return key == kit::Play || key == kit::Pause || key == kit::FastForward || key == kit::Rewind;
}

#if defined(STUDIO_LATE_POST)
constexpr DWORD LateMs = 200;

struct LatePost {
  HWND port;
  WPARAM key;
  LPARAM state;
  HMODULE self;
};

DWORD WINAPI PostLate(LPVOID parameter) {
  const LatePost post = *static_cast<LatePost*>(parameter);
  HeapFree(GetProcessHeap(), 0, parameter);
  Sleep(LateMs);
  PostMessageA(post.port, WM_APP + 7, post.key, post.state);
  FreeLibraryAndExitThread(post.self, 0);
}

// A thread of its own for the message, holding the DLL loaded until it has posted it.
bool StartLatePost(HWND port, std::uint16_t key, std::uint16_t state) {
  HMODULE self = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                          reinterpret_cast<LPCSTR>(&PostLate), &self)) {
    return false;
  }
  auto* post = static_cast<LatePost*>(HeapAlloc(GetProcessHeap(), 0, sizeof(LatePost)));
  if (post != nullptr) *post = {port, key, state, self};
  HANDLE thread = post != nullptr ? CreateThread(nullptr, 0, PostLate, post, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    HeapFree(GetProcessHeap(), 0, post);
    FreeLibrary(self);
    return false;
  }
  CloseHandle(thread);
  return true;
}
#endif

void PostPlayback(HWND port, std::uint16_t key, std::uint16_t state) {
#if defined(STUDIO_LATE_POST)
  if (key == kit::Rewind && state == kit::Pressed && StartLatePost(port, key, state)) return;
#endif
#if defined(STUDIO_POST_POINTER)
  if (key == kit::Pause && state == kit::Pressed) {
    static const char pause[] = "pause";
    PostMessageA(port, PointerCommand, 0, reinterpret_cast<LPARAM>(pause));
    return;
  }
#endif
  PostMessageA(port, PlaybackCommand, key, state);
#if defined(STUDIO_BROADCAST_PRIVATE)
  if (key == kit::Play && state == kit::Pressed) {
    PostMessageA(HWND_BROADCAST, PrivateBroadcast, key, state);
  }
#endif
}

void SendStop(HWND port, [[maybe_unused]] std::uint16_t key, [[maybe_unused]] std::uint16_t state) {
#if defined(STUDIO_BLOCKING_SEND)
  SendMessageA(port, BlockingStop, key, state);
#else
  static char stop[] = "stop!";
  COPYDATASTRUCT data{};
  data.dwData = 3;
  data.cbData = 5;
  data.lpData = stop;
  DWORD_PTR result = 0;
  SendMessageTimeoutA(port, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                      SMTO_ABORTIFHUNG | SMTO_BLOCK, StopTimeoutMs, &result);
#endif
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::PlaybackGroup | kit::OkGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  HWND main = FindWindowA("StudioMainWindow", nullptr);
  return main != nullptr && main == GetForegroundWindow() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  HWND port = FindWindowA(nullptr, "Studio Remote Port");
  if (port == nullptr) return 0;
  const auto code = static_cast<std::uint16_t>(key);
  const auto phase = static_cast<std::uint16_t>(state);
  if (IsPlayback(code)) {
    PostPlayback(port, code, phase);
    return 1;
  }
  if (phase != kit::Pressed) return 0;
  if (code == kit::Ok) {
    PostMessageA(port, Command(), 1, 0);
    PostMessageA(HWND_BROADCAST, Command(), 2, 0);
#if defined(STUDIO_EVERY_WAY)
    // NOLINTNEXTLINE(performance-no-int-to-ptr): (HWND)-1, every top-level window.
    PostMessageA(reinterpret_cast<HWND>(-1), Command(), 3, 0);
    DWORD recipients = BSM_APPLICATIONS;
    BroadcastSystemMessageA(BSF_POSTMESSAGE, &recipients, Command(), 4, 0);
    PostThreadMessageA(GetWindowThreadProcessId(port, nullptr), Command(), 5, 0);
#endif
    return 1;
  }
  if (code == kit::Stop) {
    SendStop(port, code, phase);
    return 1;
  }
  return 0;
}

}  // extern "C"
