// EverythingPlugin: asks for every key group, is always in focus and handles every event it is
// given, in any state, mapped to a programmable function or not. Each key code the host has
// (0 to 59) taps F13 when pressed; nothing else sends anything.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr const char* Functions[] = {"All|First", "All|Second"};
constexpr std::uint16_t FunctionCount = sizeof Functions / sizeof Functions[0];

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::EveryGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t argument) {
  const auto index = static_cast<std::uint16_t>(argument);
  return index < FunctionCount ? Functions[index] : nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return 1;
}

std::int32_t __cdecl HandleKey(std::uint32_t custom, std::uint32_t key, std::uint32_t state) {
  if (static_cast<std::uint16_t>(custom) == 0 && static_cast<std::uint16_t>(key) <= kit::LastKey &&
      static_cast<std::uint16_t>(state) == kit::Pressed) {
    kit::Tap(VK_F13);
  }
  return 1;
}

}  // extern "C"
