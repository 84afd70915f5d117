// UseWhenNotInFocusPlugin: a mixer's plug-in that exports the optional UseWhenNotInFocus and
// asks for the volume keys even when its window (class "MixerWindow") is not open: they drive
// the system's volume, which is there either way. Volume up and down repeat while held.
// MIXER_UNSTEADY_USE_WHEN_NOT_IN_FOCUS: a twin whose UseWhenNotInFocus answers 1 and 0 in turn.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

BYTE KeyFor(std::uint16_t key, std::uint16_t state) {
  const bool repeats = key == kit::VolumeUp || key == kit::VolumeDown;
  if (state != kit::Pressed && !(repeats && state == kit::Repeated)) return 0;
  switch (key) {
    case kit::VolumeUp:
      return VK_VOLUME_UP;
    case kit::VolumeDown:
      return VK_VOLUME_DOWN;
    case kit::Mute:
      return VK_VOLUME_MUTE;
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::VolumeGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return FindWindowA("MixerWindow", nullptr) != nullptr ? 1 : 0;
}

std::int32_t __cdecl UseWhenNotInFocus() {
#ifdef MIXER_UNSTEADY_USE_WHEN_NOT_IN_FOCUS
  static std::int32_t calls = 0;
  return ++calls % 2;
#else
  return 1;
#endif
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  const BYTE vk = KeyFor(static_cast<std::uint16_t>(key), static_cast<std::uint16_t>(state));
  if (vk == 0) return 0;
  kit::Tap(vk);
  return 1;
}

}  // extern "C"
