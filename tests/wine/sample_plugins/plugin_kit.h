#pragma once

// What the sample plug-ins for other applications share: the host's key groups, key codes and
// key states as its interface defines them, and the keystrokes they send.

#include <windows.h>

#include <cstdint>

namespace kit {

// The bits of WhatKeysDoYouWant's mask.
constexpr std::int32_t LetterGroup = 0x000001;
constexpr std::int32_t FunctionGroup = 0x000002;
constexpr std::int32_t MouseGroup = 0x000004;
constexpr std::int32_t ChannelGroup = 0x000008;
constexpr std::int32_t VolumeGroup = 0x000010;
constexpr std::int32_t DigitGroup = 0x000020;
constexpr std::int32_t CursorGroup = 0x000040;
constexpr std::int32_t PlaybackGroup = 0x000080;
constexpr std::int32_t OkGroup = 0x000400;
constexpr std::int32_t EveryGroup = 0x1FFFFF;

// Key codes.
constexpr std::uint16_t Digit9 = 9;
constexpr std::uint16_t LeftClick = 11;
constexpr std::uint16_t PadUp = 16;
constexpr std::uint16_t ChannelUp = 23;
constexpr std::uint16_t ChannelDown = 24;
constexpr std::uint16_t VolumeUp = 25;
constexpr std::uint16_t VolumeDown = 26;
constexpr std::uint16_t Mute = 27;
constexpr std::uint16_t CursorUp = 30;
constexpr std::uint16_t CursorDown = 31;
constexpr std::uint16_t CursorLeft = 32;
constexpr std::uint16_t CursorRight = 33;
constexpr std::uint16_t Ok = 34;
constexpr std::uint16_t FastForward = 35;
constexpr std::uint16_t Rewind = 36;
constexpr std::uint16_t Play = 37;
constexpr std::uint16_t Pause = 38;
constexpr std::uint16_t Stop = 39;
constexpr std::uint16_t LastKey = 59;

// Key states.
constexpr std::uint16_t Released = 0;
constexpr std::uint16_t Pressed = 1;
constexpr std::uint16_t Repeated = 2;

inline void Press(BYTE vk) {
  keybd_event(vk, 0, 0, 0);
}
inline void Release(BYTE vk) {
  keybd_event(vk, 0, KEYEVENTF_KEYUP, 0);
}
inline void Tap(BYTE vk) {
  Press(vk);
  Release(vk);
}

}  // namespace kit
