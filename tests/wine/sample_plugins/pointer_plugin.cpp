// PointerPlugin: the remote's mouse pad as the mouse, for any application: LeftClick presses the
// left button at (100, 100) and its release lets it go; PadUp moves the cursor up by 10. Its
// application is wherever the cursor is, so it is always in focus and looks for no window.
//   POINTER_LEAVE_BUTTON_DOWN  LeftClick's release lets nothing go: the button stays down; and
//                              PadUp moves the cursor yet returns 0

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr LONG ClickX = 100;
constexpr LONG ClickY = 100;
constexpr LONG PadStep = 10;

void Mouse(DWORD flags, LONG x, LONG y) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.dx = x;
  input.mi.dy = y;
  SendInput(1, &input, sizeof input);
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::MouseGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return 1;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const auto code = static_cast<std::uint16_t>(key);
  const auto phase = static_cast<std::uint16_t>(state);
  if (code == kit::LeftClick) {
    if (phase == kit::Pressed) {
      Mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_LEFTDOWN, ClickX, ClickY);
    }
#if !defined(POINTER_LEAVE_BUTTON_DOWN)
    if (phase == kit::Released) mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
#endif
    return 1;
  }
  if (code == kit::PadUp && phase != kit::Released) {
    POINT at{};
    GetCursorPos(&at);
    SetCursorPos(at.x, at.y - PadStep);
#if defined(POINTER_LEAVE_BUTTON_DOWN)
    return 0;
#else
    return 1;
#endif
  }
  return 0;
}

}  // extern "C"
