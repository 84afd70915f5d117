// Plug-ins that leave one thing behind when the host unloads them, each made by HandleKey on
// Digit5 (or by Configure), once a load: compiled as is, the control, which does every one of
// those things and undoes each within the same call.
//   LEFTOVER_THREAD      a thread that waits for ever in the DLL
//   LEFTOVER_POLLING_THREAD  a thread that polls in the DLL: it runs on into the unloaded DLL
//   LEFTOVER_HOLDING_THREAD  the waiting thread holds the DLL loaded: it is never unloaded
//   LEFTOVER_HOOK        a low-level keyboard hook (WH_KEYBOARD_LL), never removed
//   LEFTOVER_TIMER       a timer with its procedure in the DLL, never killed
//   LEFTOVER_WINDOW      a window of a class of its own, never destroyed or unregistered
//   LEFTOVER_DIRECTORY   the current directory changed to the Windows folder
//   LEFTOVER_OWNER       Configure subclasses the host's window and leaves it disabled
//   LEFTOVER_RESTARTED_TIMER  every HandleKey call sets its timer again, which replaces it: the
//                        last is left, after more timers than plughost's record of them holds

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr std::uint16_t Digit5 = 5;
constexpr const char* WindowClass = "LeftoverSampleWindow";
constexpr UINT TimerMs = 60000;
constexpr DWORD PollMs = 20;
constexpr const char* TargetClass = "LeftoverTarget";

HINSTANCE module = nullptr;

bool TargetOpen() {
  return FindWindowA(TargetClass, nullptr) != nullptr;
}
bool done = false;
WNDPROC ownerProcedure = nullptr;

// Set by the waiting thread once it runs: the call that starts it returns only then, so that the
// thread is waiting in the DLL, not yet to start, when the DLL is unloaded.
HANDLE waitStarted = nullptr;
constexpr DWORD StartWaitMs = 5000;

DWORD WINAPI Wait(LPVOID stop) {
  SetEvent(waitStarted);
  WaitForSingleObject(stop, INFINITE);
  return 0;
}

DWORD WINAPI Poll(LPVOID stop) {
  while (WaitForSingleObject(stop, PollMs) == WAIT_TIMEOUT) {
  }
  return 0;
}

LRESULT CALLBACK KeyboardHook(int code, WPARAM wParam, LPARAM lParam) {
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

void CALLBACK Tick(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {}

LRESULT CALLBACK SampleWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProcA(ownerProcedure, window, message, wParam, lParam);
}

// Each thing made, and undone unless it is the one this build leaves.
void LeaveThings() {
  {
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    waitStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
#if defined(LEFTOVER_HOLDING_THREAD)
    HMODULE held = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&Wait),
                       &held);
#endif
    HANDLE thread = CreateThread(nullptr, 0, &Wait, stop, 0, nullptr);
    WaitForSingleObject(waitStarted, StartWaitMs);
    CloseHandle(waitStarted);
#if !defined(LEFTOVER_THREAD) && !defined(LEFTOVER_HOLDING_THREAD)
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(stop);
#endif
    CloseHandle(thread);
  }
  {
    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, &Poll, stop, 0, nullptr);
#if !defined(LEFTOVER_POLLING_THREAD)
    SetEvent(stop);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(stop);
#endif
    CloseHandle(thread);
  }
  {
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &KeyboardHook, module, 0);
#if !defined(LEFTOVER_HOOK)
    UnhookWindowsHookEx(hook);
#else
    (void)hook;
#endif
  }
  {
    const UINT_PTR timer = SetTimer(nullptr, 0, TimerMs, &Tick);
#if !defined(LEFTOVER_TIMER)
    KillTimer(nullptr, timer);
#else
    (void)timer;
#endif
  }
  {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &SampleWindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = WindowClass;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, WindowClass, "Leftover", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                  nullptr, module, nullptr);
#if !defined(LEFTOVER_WINDOW)
    DestroyWindow(window);
    UnregisterClassA(WindowClass, module);
#else
    (void)window;
#endif
  }
  {
    char before[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, before);
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    SetCurrentDirectoryA(windows);
#if !defined(LEFTOVER_DIRECTORY)
    SetCurrentDirectoryA(before);
#endif
  }
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  return TRUE;
}

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::DigitGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND owner) {
  if (owner == nullptr) return 0;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the procedure, as SetWindowLongPtr gives it.
  ownerProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&OwnerProc)));
  EnableWindow(owner, FALSE);
#if !defined(LEFTOVER_OWNER)
  EnableWindow(owner, TRUE);
  SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ownerProcedure));
#endif
  return 1;
}

std::int32_t __cdecl AreYouInFocus() {
  return TargetOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
#if defined(LEFTOVER_RESTARTED_TIMER)
  static UINT_PTR timer = 0;
  timer = SetTimer(nullptr, timer, TimerMs, &Tick);
#endif
  if (static_cast<std::uint16_t>(key) != Digit5 ||
      static_cast<std::uint16_t>(state) != kit::Pressed || !TargetOpen()) {
    return 0;
  }
  if (!done) {
    done = true;
    LeaveThings();
  }
  kit::Tap(VK_F5);
  return 1;
}

}  // extern "C"
