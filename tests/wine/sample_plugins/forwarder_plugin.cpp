// ForwarderPlugin: hands every event of every group to its application's window (class
// "ForwardTargetWindow") as WM_USER+328, the key in wParam and the state and custom in lParam.
// It counts as always in focus and says so with UseWhenNotInFocus: the application decides
// what each key means wherever the focus is.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr UINT ForwardedKey = WM_USER + 328;

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::EveryGroup;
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

std::int32_t __cdecl UseWhenNotInFocus() {
  return 1;
}

std::int32_t __cdecl HandleKey(std::uint32_t custom, std::uint32_t key, std::uint32_t state) {
  HWND target = FindWindowA("ForwardTargetWindow", nullptr);
  if (target == nullptr) return 0;
  PostMessageA(target, ForwardedKey, key,
               MAKELPARAM(static_cast<WORD>(state), static_cast<WORD>(custom & 0xFFFF)));
  return 1;
}

}  // extern "C"
