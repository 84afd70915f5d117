// QuestionPlugin: a jukebox's plug-in that asks its application a question before it acts, as
// many do: OK asks how many albums are loaded (WM_USER+136, sent to its window, class
// "JukeboxApp") and plays (F7) only when there is one; with none it leaves the button to the
// host.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

constexpr UINT AlbumCount = WM_USER + 136;

HWND Jukebox() {
  return FindWindowA("JukeboxApp", nullptr);
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::OkGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

void __cdecl Configure(HWND /*owner*/) {}

std::int32_t __cdecl AreYouInFocus() {
  return Jukebox() != nullptr ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  if (static_cast<std::uint16_t>(key) != kit::Ok ||
      static_cast<std::uint16_t>(state) != kit::Pressed) {
    return 0;
  }
  DWORD_PTR albums = 0;
  if (SendMessageTimeoutA(Jukebox(), AlbumCount, 0, 0, SMTO_ABORTIFHUNG, 500, &albums) == 0 ||
      albums == 0) {
    return 0;
  }
  kit::Tap(VK_F7);
  return 1;
}

}  // extern "C"
