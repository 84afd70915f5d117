#pragma once

// The host's side of the interface: its key groups (the bits of WhatKeysDoYouWant's mask), the
// buttons of the remote with the key codes it sends for them, and its key states. No Windows in
// it, so it is tested natively.

#include <cstdint>
#include <span>
#include <string>

namespace plughost {

namespace KeyState {
inline constexpr std::uint16_t Released = 0;
inline constexpr std::uint16_t Pressed = 1;
inline constexpr std::uint16_t Repeated = 2;
}  // namespace KeyState

// The group of A to F delivered as they are, and the one delivered with `custom` set, the key
// then the index of one of the plug-in's programmable functions.
inline constexpr std::uint32_t LettersGroup = 0x000001;
inline constexpr std::uint32_t MappedLettersGroup = 0x000002;

// HandleKey's first argument, `custom`, as plughost sets it for a mapped A to F key: the key code
// is then the index of a programmable function. The host numbers them with 16 bits.
inline constexpr std::uint32_t MappedFunction = 1;
inline constexpr std::uint32_t FunctionIndexCount = 0x10000;

// A long press, as users hold a button for its second action: keymap and check hold each
// button that sets something going this long.
inline constexpr std::uint32_t LongHoldMs = 1500;

struct HostGroup {
  std::uint32_t bit;
  const char* name;  // "channel", "cursor", ...
};

struct HostButton {
  std::uint16_t keyCode;
  const char* name;  // "ChannelUp", "Down", "A", ...
  std::uint32_t group;
};

std::span<const HostGroup> HostGroups();
// Every button the host sends, by key code: 0 to 59, with no gaps.
std::span<const HostButton> HostButtons();
inline constexpr std::uint16_t HostKeyCodeCount = 60;

// Null for a key code no button sends.
const HostButton* ButtonOf(std::uint16_t keyCode);

// "Down (31)"; "key 1000" for a code no button sends.
std::string DescribeButton(std::uint16_t keyCode);

// The button in words, as a user reads it: "Channel up", "Digit 1", "OK", "TV 2"; "(none)" for a
// code no button sends.
std::string ButtonWords(std::uint16_t keyCode);

// "channel, volume, digits"; bits no group has are written in hex; "none" for 0.
std::string GroupNames(std::uint32_t mask);

// The state the host repeats a held button with (custom 0): a held direction of the mouse pad
// repeats its press, every other button sends repeats.
std::uint16_t RepeatState(std::uint16_t keyCode);

// The group `keyCode` belongs to when sent as it is (custom 0); 0 for a code no button sends.
std::uint32_t GroupOf(std::uint16_t keyCode);

}  // namespace plughost
