// LongPressPlugin: a player's plug-in that tells a short press of OK from a long one, as many do,
// with a timer on the host's thread: 0.6 s into the hold it sends F8 (the long action, once); a
// release before then sends Enter (the short action, at the release). Play holds Shift down for
// a fifth of a second, let go by a timer: a key it never leaves down. Compiled as is, it is
// correct. With LONG_PRESS_WINDOW_LEAVES_CTRL_DOWN, Stop posts a message to a window of its own,
// whose procedure presses Ctrl and never lets it go; with LONG_PRESS_LEAVES_SHIFT_DOWN, the long
// action presses Shift and never lets it go.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

// Short enough to come well within a hold on a slow machine, long enough for a press to end.
constexpr UINT LongPressMs = 600;
constexpr UINT ShiftHeldMs = 200;
constexpr UINT StopMessage = WM_APP + 1;

UINT_PTR longPressTimer = 0;
bool longPressDone = false;
UINT_PTR shiftTimer = 0;
HWND ownWindow = nullptr;
HINSTANCE module = nullptr;

void StopTimer(UINT_PTR& timer) {
  if (timer != 0) KillTimer(nullptr, timer);
  timer = 0;
}

void CALLBACK OnLongPress(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  StopTimer(longPressTimer);
  longPressDone = true;
#if defined(LONG_PRESS_LEAVES_SHIFT_DOWN)
  kit::Press(VK_SHIFT);
#endif
  kit::Tap(VK_F8);
}

void CALLBACK OnShiftHeld(HWND /*window*/, UINT /*message*/, UINT_PTR /*id*/, DWORD /*time*/) {
  StopTimer(shiftTimer);
  kit::Release(VK_SHIFT);
}

LRESULT CALLBACK OwnProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == StopMessage) {
#if defined(LONG_PRESS_WINDOW_LEAVES_CTRL_DOWN)
    kit::Press(VK_CONTROL);
#endif
    kit::Tap(VK_MEDIA_STOP);
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND OwnWindow() {
  if (ownWindow != nullptr) return ownWindow;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &OwnProcedure;
  windowClass.hInstance = module;
  windowClass.lpszClassName = "LongPressPluginWindow";
  RegisterClassA(&windowClass);
  ownWindow = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                              nullptr, windowClass.hInstance, nullptr);
  return ownWindow;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) module = instance;
  // What it set going goes with it: unloaded on the thread it was called from.
  if (reason == DLL_PROCESS_DETACH) {
    StopTimer(longPressTimer);
    if (shiftTimer != 0) {
      StopTimer(shiftTimer);
      kit::Release(VK_SHIFT);
    }
    if (ownWindow != nullptr) DestroyWindow(ownWindow);
    UnregisterClassA("LongPressPluginWindow", instance);
  }
  return TRUE;
}

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::OkGroup | kit::PlaybackGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

void __cdecl Configure(HWND /*owner*/) {}

std::int32_t __cdecl AreYouInFocus() {
  return 1;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const auto button = static_cast<std::uint16_t>(key);
  const auto event = static_cast<std::uint16_t>(state);
  if (button == kit::Ok) {
    if (event == kit::Pressed) {
      StopTimer(longPressTimer);
      longPressDone = false;
      longPressTimer = SetTimer(nullptr, 0, LongPressMs, &OnLongPress);
    } else if (event == kit::Released) {
      StopTimer(longPressTimer);
      if (!longPressDone) kit::Tap(VK_RETURN);
      longPressDone = false;
    }
    return 1;
  }
  if (button == kit::Play && event == kit::Pressed) {
    if (shiftTimer == 0) kit::Press(VK_SHIFT);
    StopTimer(shiftTimer);
    shiftTimer = SetTimer(nullptr, 0, ShiftHeldMs, &OnShiftHeld);
    return 1;
  }
  if (button == kit::Stop && event == kit::Pressed) {
    PostMessageA(OwnWindow(), StopMessage, 0, 0);
    return 1;
  }
  return 0;
}

}  // extern "C"
