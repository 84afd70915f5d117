/*
 * Holds the host's two tables, the key groups by mask bit and the buttons by key code, and answers
 * lookups on them. ButtonOf indexes Buttons directly, so entry i must carry key code i; the
 * static_assert checks only the count. DescribeButton, ButtonWords and GroupOf all go through
 * ButtonOf. GroupNames walks Groups in table order.
 */
#include "tools/plughost/host/host_buttons.h"

#include "tools/strings/hex.h"

namespace plughost {
namespace {

constexpr std::uint32_t Mouse = 0x000004;
constexpr std::uint32_t Channel = 0x000008;
constexpr std::uint32_t Volume = 0x000010;
constexpr std::uint32_t Digits = 0x000020;
constexpr std::uint32_t Cursor = 0x000040;
constexpr std::uint32_t Playback = 0x000080;
constexpr std::uint32_t Menu = 0x000100;
constexpr std::uint32_t Setup = 0x000200;
constexpr std::uint32_t Ok = 0x000400;
constexpr std::uint32_t Record = 0x000800;
constexpr std::uint32_t Stopwatch = 0x001000;
constexpr std::uint32_t Resize = 0x002000;
constexpr std::uint32_t Web = 0x004000;
constexpr std::uint32_t Help = 0x008000;
constexpr std::uint32_t Info = 0x010000;
constexpr std::uint32_t Power = 0x020000;
constexpr std::uint32_t Book = 0x040000;
constexpr std::uint32_t Logo = 0x080000;
constexpr std::uint32_t Applications = 0x100000;

// Table order is the order in which GroupNames and the interface text list groups. The bits here
// rise from 0x1 to 0x100000, so that order is also bit order.
constexpr HostGroup Groups[] = {
    {LettersGroup, "A to F"},
    {MappedLettersGroup, "A to F as programmable functions"},
    {Mouse, "mouse"},
    {Channel, "channel"},
    {Volume, "volume"},
    {Digits, "digits"},
    {Cursor, "cursor"},
    {Playback, "playback"},
    {Menu, "menu"},
    {Setup, "setup"},
    {Ok, "OK"},
    {Record, "record"},
    {Stopwatch, "stopwatch"},
    {Resize, "resize"},
    {Web, "web"},
    {Help, "help"},
    {Info, "info"},
    {Power, "power"},
    {Book, "book"},
    {Logo, "logo key"},
    {Applications, "applications"},
};

// The position in this array must equal the key code, because ButtonOf reads Buttons[keyCode].
// Reordering entries or leaving a gap would hand out the wrong button.
constexpr HostButton Buttons[] = {
    {0, "Digit0", Digits},
    {1, "Digit1", Digits},
    {2, "Digit2", Digits},
    {3, "Digit3", Digits},
    {4, "Digit4", Digits},
    {5, "Digit5", Digits},
    {6, "Digit6", Digits},
    {7, "Digit7", Digits},
    {8, "Digit8", Digits},
    {9, "Digit9", Digits},
    {10, "Hand", Mouse},
    {11, "LeftClick", Mouse},
    {12, "RightClick", Mouse},
    {13, "LeftDoubleClick", Mouse},
    {14, "RightDoubleClick", Mouse},
    {15, "PadRight", Mouse},
    {16, "PadUp", Mouse},
    {17, "PadLeft", Mouse},
    {18, "PadDown", Mouse},
    {19, "PadUpRight", Mouse},
    {20, "PadDownRight", Mouse},
    {21, "PadUpLeft", Mouse},
    {22, "PadDownLeft", Mouse},
    {23, "ChannelUp", Channel},
    {24, "ChannelDown", Channel},
    {25, "VolumeUp", Volume},
    {26, "VolumeDown", Volume},
    {27, "Mute", Volume},
    {28, "Menu", Menu},
    {29, "Setup", Setup},
    {30, "Up", Cursor},
    {31, "Down", Cursor},
    {32, "Left", Cursor},
    {33, "Right", Cursor},
    {34, "OK", Ok},
    {35, "FastForward", Playback},
    {36, "Rewind", Playback},
    {37, "Play", Playback},
    {38, "Pause", Playback},
    {39, "Stop", Playback},
    {40, "Record", Record},
    {41, "Stopwatch", Stopwatch},
    {42, "A", LettersGroup},
    {43, "B", LettersGroup},
    {44, "C", LettersGroup},
    {45, "D", LettersGroup},
    {46, "E", LettersGroup},
    {47, "F", LettersGroup},
    {48, "Resize", Resize},
    {49, "Web", Web},
    {50, "Help", Help},
    {51, "Info", Info},
    {52, "Power", Power},
    {53, "Book", Book},
    {54, "Logo", Logo},
    {55, "TV", Applications},
    {56, "TV2", Applications},
    {57, "FM", Applications},
    {58, "DVD", Applications},
    {59, "Guide", Applications},
};
// Only the count is checked against HostKeyCodeCount, not that each entry's keyCode matches its
// position.
static_assert(std::size(Buttons) == HostKeyCodeCount);

}  // namespace

std::span<const HostGroup> HostGroups() {
  return Groups;
}

std::span<const HostButton> HostButtons() {
  return Buttons;
}

const HostButton* ButtonOf(std::uint16_t keyCode) {
  // Codes 60 and up return null. Callers use that to print "key N", "(none)" or group 0.
  return keyCode < HostKeyCodeCount ? &Buttons[keyCode] : nullptr;
}

std::string DescribeButton(std::uint16_t keyCode) {
  const HostButton* button = ButtonOf(keyCode);
  if (button == nullptr) return "key " + std::to_string(keyCode);
  return std::string(button->name) + " (" + std::to_string(keyCode) + ")";
}

std::string ButtonWords(std::uint16_t keyCode) {
  const HostButton* button = ButtonOf(keyCode);
  if (button == nullptr) return "(none)";
  // A word starts at a capital after a small letter, and at a number: names such as "OK" and
  // "DVD" stay whole.
  std::string words;
  char previous = 0;
  // Examples: "ChannelUp" becomes "Channel up", "LeftDoubleClick" becomes "Left double click",
  // "Digit1" becomes "Digit 1", "TV2" becomes "TV 2". "OK" and "DVD" stay whole because a capital
  // after a capital starts no word.
  for (const char* c = button->name; *c != 0; previous = *c, ++c) {
    const bool upper = *c >= 'A' && *c <= 'Z';
    const bool digit = *c >= '0' && *c <= '9';
    const bool afterLower = previous >= 'a' && previous <= 'z';
    const bool afterLetter = afterLower || (previous >= 'A' && previous <= 'Z');
    if ((upper && afterLower) || (digit && afterLetter)) {
      words += ' ';
      // Only the capital that starts a new word is lowered, by its offset from 'A'. Digits are
      // copied as they are.
      words += upper ? static_cast<char>(*c - 'A' + 'a') : *c;
    } else {
      words += *c;
    }
  }
  return words;
}

std::string GroupNames(std::uint32_t mask) {
  std::string names;
  const auto add = [&](const std::string& name) { names += (names.empty() ? "" : ", ") + name; };
  for (const HostGroup& group : Groups) {
    if ((mask & group.bit) != 0) add(group.name);
    // Each known bit is cleared whether or not it was set, so after the loop only bits no group
    // has remain. 0x18 gives "channel, volume", and 0 gives "none".
    mask &= ~group.bit;
  }
  // Leftover bits are written as 8 hex digits after the named groups.
  if (mask != 0) add("unknown bits " + strings::Hex(mask, 8));
  return names.empty() ? "none" : names;
}

std::uint32_t GroupOf(std::uint16_t keyCode) {
  const HostButton* button = ButtonOf(keyCode);
  return button == nullptr ? 0 : button->group;
}

std::uint16_t RepeatState(std::uint16_t keyCode) {
  constexpr std::uint16_t PadFirst = 15;  // PadRight
  constexpr std::uint16_t PadLast = 22;   // PadDownLeft
  // Codes 15 to 22 (PadRight to PadDownLeft) repeat with state 1; every other code repeats with 2.
  return keyCode >= PadFirst && keyCode <= PadLast ? KeyState::Pressed : KeyState::Repeated;
}

}  // namespace plughost
