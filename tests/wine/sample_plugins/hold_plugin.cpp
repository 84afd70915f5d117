// HoldPlugin: a tape deck's plug-in that holds a key for as long as a button is held, as the
// host's key states allow: the key goes down on the press (state 1), stays down through the
// repeats (state 2) and comes up on the release (state 0). Play holds Space, Fast forward
// Right, Rewind Left. Compiled as is, it releases every key it holds; with
// HOLD_FORGET_FAST_FORWARD_RELEASE it forgets to release Right: a stuck key.

#include <windows.h>

#include <cstdint>

#include "tests/wine/sample_plugins/plugin_kit.h"

namespace {

struct Held {
  std::uint16_t button;
  BYTE vk;
  bool down;
};

Held holds[] = {
    {kit::Play, VK_SPACE, false},
    {kit::FastForward, VK_RIGHT, false},
    {kit::Rewind, VK_LEFT, false},
};

bool DeckOpen() {
  return FindWindowA("DeckWindow", nullptr) != nullptr;
}

}  // namespace

extern "C" {

std::int32_t __cdecl WhatKeysDoYouWant() {
  return kit::PlaybackGroup;
}

const char* __cdecl EnumerateProgrammableFunction(std::uint32_t /*index*/) {
  return nullptr;
}

std::int32_t __cdecl Configure(HWND /*owner*/) {
  return 0;
}

std::int32_t __cdecl AreYouInFocus() {
  return DeckOpen() ? 1 : 0;
}

std::int32_t __cdecl HandleKey(std::uint32_t /*custom*/, std::uint32_t key, std::uint32_t state) {
  for (Held& hold : holds) {
    if (hold.button != static_cast<std::uint16_t>(key)) continue;
    switch (static_cast<std::uint16_t>(state)) {
      case kit::Pressed:
        if (hold.down) return 1;
        if (!DeckOpen()) return 0;
        kit::Press(hold.vk);
        hold.down = true;
        return 1;
      case kit::Repeated:
        return hold.down ? 1 : 0;
      case kit::Released:
        // Released even when the window has closed since the press: the key is down all the same.
        if (!hold.down) return 0;
#if defined(HOLD_FORGET_FAST_FORWARD_RELEASE)
        if (hold.button != kit::FastForward) kit::Release(hold.vk);
#else
        kit::Release(hold.vk);
#endif
        hold.down = false;
        return 1;
      default:
        return 0;
    }
  }
  return 0;
}

}  // extern "C"
