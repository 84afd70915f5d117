// NothingPlugin: takes every key of the remote and does nothing with it. What a call of it
// costs is the least any plug-in costs its caller, the measure the benchmark of plughost's
// cost per call starts from.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::EveryGroup & ~kit::FunctionGroup;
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

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t /*key*/,
                               std::uint32_t /*state*/) {
  return 0;
}

}  // extern "C"
