// ForegroundPlugin: in focus only while its application's window (class "ForegroundApp") is the
// foreground window, not merely open; the digits then type themselves into it. With
// FOREGROUND_OTHER_APP, the same for another application (class "OtherForegroundApp").

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

#if defined(FOREGROUND_OTHER_APP)
constexpr const char* AppClass = "OtherForegroundApp";
#else
constexpr const char* AppClass = "ForegroundApp";
#endif

bool InFront() {
  HWND app = FindWindowExA(nullptr, nullptr, AppClass, nullptr);
  return app != nullptr && GetForegroundWindow() == app;
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::DigitGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return InFront() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const auto digit = static_cast<std::uint16_t>(key);
  if (digit > kit::Digit9 || static_cast<std::uint16_t>(state) != kit::Pressed || !InFront()) {
    return 0;
  }
  kit::Tap(static_cast<BYTE>('0' + digit));
  return 1;
}

}  // extern "C"
