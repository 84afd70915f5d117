// WrongGroupPlugin: a pager's plug-in that asks for the cursor keys alone but also acts on the
// digits, which the host never sends it: its digit code is dead, a sign it meant to ask for
// the digits' group too. Keys go out while its window (class "PagerWindow") exists.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

bool PagerOpen() {
  return FindWindowA("PagerWindow", nullptr) != nullptr;
}

BYTE KeyFor(std::uint16_t key) {
  if (key <= kit::Digit9) return static_cast<BYTE>('0' + key);
  switch (key) {
    case kit::CursorUp:
      return VK_UP;
    case kit::CursorDown:
      return VK_DOWN;
    case kit::CursorLeft:
      return VK_LEFT;
    case kit::CursorRight:
      return VK_RIGHT;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::CursorGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return PagerOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const BYTE vk = KeyFor(static_cast<std::uint16_t>(key));
  if (vk == 0 || static_cast<std::uint16_t>(state) != kit::Pressed || !PagerOpen()) return 0;
  kit::Tap(vk);
  return 1;
}

}  // extern "C"
