// BridgePlugin: drives "Remote Bridge", found by its window class and its title together, with
// the cursor keys, OK and the playback keys. Keys go out only while that window exists.
// BRIDGE_CRASH_WITHOUT_WINDOW: AreYouInFocus answers 1 without looking, and Stop, pressed while
// the window is not open, writes to address 0x8: the window is seen looked for only by HandleKey,
// before the crash.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

bool BridgeOpen() {
  return FindWindowA("BridgeWindow", "Remote Bridge") != nullptr;
}

BYTE KeyFor(std::uint16_t key) {
  switch (key) {
    case kit::CursorUp:
      return VK_UP;
    case kit::CursorDown:
      return VK_DOWN;
    case kit::CursorLeft:
      return VK_LEFT;
    case kit::CursorRight:
      return VK_RIGHT;
    case kit::Ok:
      return VK_RETURN;
    case kit::FastForward:
      return 'F';
    case kit::Rewind:
      return 'R';
    case kit::Play:
      return 'P';
    case kit::Pause:
      return VK_SPACE;
    case kit::Stop:
      return 'S';
    default:
      return 0;
  }
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::CursorGroup | kit::OkGroup | kit::PlaybackGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
#if defined(BRIDGE_CRASH_WITHOUT_WINDOW)
  return 1;
#else
  return BridgeOpen() ? 1 : 0;
#endif
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
#if defined(BRIDGE_CRASH_WITHOUT_WINDOW)
  if (key == kit::Stop && state == kit::Pressed && !BridgeOpen()) {
    volatile std::uintptr_t address = 0x8;
    *reinterpret_cast<volatile int*>(address) = 1;  // NOLINT(performance-no-int-to-ptr): the fault
  }
#endif
  const BYTE vk = KeyFor(static_cast<std::uint16_t>(key));
  if (vk == 0 || static_cast<std::uint16_t>(state) != kit::Pressed || !BridgeOpen()) return 0;
  kit::Tap(vk);
  return 1;
}

}  // extern "C"
