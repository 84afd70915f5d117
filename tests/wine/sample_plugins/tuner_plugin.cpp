// DialogTitlePlugin: drives a dialog titled "Tuner Control", found by its title alone (its
// class is the system's dialog class), with the channel and volume keys. Volume up and down
// repeat while held.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

bool TunerOpen() {
  return FindWindowW(nullptr, L"Tuner Control") != nullptr;
}

BYTE KeyFor(std::uint16_t key, std::uint16_t state) {
  const bool repeats = key == kit::VolumeUp || key == kit::VolumeDown;
  if (state != kit::Pressed && !(repeats && state == kit::Repeated)) return 0;
  switch (key) {
    case kit::ChannelUp:
      return VK_PRIOR;
    case kit::ChannelDown:
      return VK_NEXT;
    case kit::VolumeUp:
      return VK_UP;
    case kit::VolumeDown:
      return VK_DOWN;
    case kit::Mute:
      return 'M';
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::ChannelGroup | kit::VolumeGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return TunerOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const BYTE vk = KeyFor(static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(state));
  if (vk == 0 || !TunerOpen()) return 0;
  kit::Tap(vk);
  return 1;
}

}  // extern "C"
