#pragma once

// Remote-key events as a user writes them: a button of the host by name ("Down", "VolumeUp*3":
// a whole press, with repeats; "OK@1.5s", "VolumeUp@800ms": held that long), a pause ("@2s"),
// or "KEY" or "KEY:STATE", decimal, each 0 to 65535 (one call); and the mapping of a button A
// to F to a plug-in's programmable function ("A=Jukebox.dll:2").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plughost {

// More repeats than this in one press are a typing error, not a held button.
inline constexpr std::uint32_t MaxRepeats = 1000;
// Nor is a hold or a pause longer than this, in milliseconds.
inline constexpr std::uint32_t MaxHoldMs = 600 * 1000;
// The host's pace of repeats while a button is held: the remote's, which its plug-in kit does
// not give; plughost's choice, as a remote's repeat is about a tenth of a second (--repeat-every).
inline constexpr std::uint32_t DefaultRepeatEveryMs = 100;

struct KeyArgument {
  std::uint16_t keyCode;
  std::uint16_t keyState;  // of a single event; 1 when not given
  // A button by name: one press as the host sends it, state 1, `repeats` times 2, then 0.
  bool wholePress = false;
  std::uint32_t repeats = 0;
  // BUTTON@DURATION: held this long, its repeats at the host's pace; with no button (@DURATION),
  // a pause.
  std::optional<std::uint32_t> holdMs{};
  bool pause = false;
};

// "1.5s", "800ms": milliseconds, from 1 to MaxHoldMs; or nothing, with `error` saying why.
std::optional<std::uint32_t> ParseDuration(std::string_view text, std::string& error);

// Returns the event, or nothing with `error` saying what is wrong with `text`. Button names are
// the host's (host_buttons.h), in any case.
std::optional<KeyArgument> ParseKeyArgument(std::string_view text, std::string& error);

// One line of event input: blank or a comment ('#' to the end of the line) gives no event and
// no error.
std::optional<KeyArgument> ParseKeyLine(std::string_view line, std::string& error);

// --map BUTTON=DLL:N: the button (A to F) sent to that plug-in as its programmable function N.
struct MappedButton {
  std::uint16_t keyCode;
  std::string plugin;  // as given: a path from the command line, or a file name
  std::uint16_t function;
  bool operator==(const MappedButton&) const = default;
};

std::optional<MappedButton> ParseMapArgument(std::string_view text, std::string& error);

// `given` names the plug-in at `path`: the path as given, or its file name, in any case.
bool NamesPlugin(std::string_view given, std::string_view path);

}  // namespace plughost
