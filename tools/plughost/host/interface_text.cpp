/*
 * Produces the interface reference plughost prints: a fixed text, then one line per host group
 * with its bit in hex, its name and its buttons with their key codes. Long lines wrap at 92
 * columns under the group name. Groups come in HostGroups order. The mapped-letters group has no
 * buttons in the table, so it gets a fixed sentence instead.
 */
#include "tools/plughost/host/interface_text.h"

#include <cstdio>

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

// The raw string keeps its line breaks as written and ends with a newline, so the first group line
// starts on a line of its own.
constexpr const char* Exports = R"(The host's plug-in interface, as plughost plays the host

The exports, by these undecorated names. All are cdecl: the caller removes the arguments.
16-bit arguments travel in 32-bit stack slots; a plug-in may read only their low halves.

  int __cdecl WhatKeysDoYouWant(void);
      The key groups it wants: a mask of the bits below. Asked once loaded, and again after
      every Configure.
  const char* __cdecl EnumerateProgrammableFunction(unsigned short index);
      The NUL-terminated ANSI description of its programmable function `index` (from 0; a `|`
      places it in a tree: "View|Cover" is Cover under View), or null past the last. Asked
      with 0, 1, 2, ... until null, after every WhatKeysDoYouWant whose mask has 0x000002.
  void __cdecl Configure(HWND owner);
      Shows its settings or About box, modal to `owner`; any result is ignored.
  int __cdecl AreYouInFocus(void);
      Nonzero while its application counts as in focus (its window exists, or is in front:
      the plug-in's own choice). Asked at each event of a group it wants.
  int __cdecl HandleKey(int custom, unsigned short key, unsigned short state);
      Nonzero when it acted on the event; zero leaves it to the next plug-in or the host.
      Called for each event of a group it wants while it is in focus. `custom` is nonzero for
      a button A to F the user mapped to one of its programmable functions: `key` is then that
      function's index, not a key code.
  int __cdecl UseWhenNotInFocus(void);
      Optional: nonzero when it wants its keys even when it is not in focus.

The calling thread: the host makes every call from its window thread, one at a time, and
serves that thread's window messages between calls, so a plug-in's SetTimer callbacks, the
windows it made on that thread and the messages posted to them run there. Configure's `owner`
is a window of the host's. plughost does the same.

Key states (HandleKey's `state`): one press of a button is 1, then 2 at intervals while it is
held, then 0 at its release. A held direction of the mouse pad repeats 1 instead. The pace of
the repeats is the remote's and is not given in the plug-in kit: plughost's press and host
repeat every 100 ms (their choice; --repeat-every).

Key groups (WhatKeysDoYouWant's bits), their buttons and key codes:
)";

// Only buttons whose group is exactly this bit are listed, in key-code order: "ChannelUp 23,
// ChannelDown 24".
std::string Buttons(std::uint32_t group) {
  std::string text;
  for (const HostButton& button : HostButtons()) {
    if (button.group != group) continue;
    text += (text.empty() ? "" : ", ") + std::string(button.name) + " " +
            std::to_string(button.keyCode);
  }
  return text;
}

// "  0x000008  channel: ChannelUp 23, ChannelDown 24", wrapped under the group's name.
std::string GroupLine(const HostGroup& group, const std::string& buttons) {
  constexpr std::size_t Width = 92;
  char bit[16];
  // The prefix is always 12 characters ("  0x000008  ") for bits up to 0xFFFFFF, well inside the
  // 16-byte buffer, and it sets the width of the indent for wrapped lines.
  std::snprintf(bit, sizeof bit, "  0x%06X  ", static_cast<unsigned>(group.bit));
  const std::string indent(std::string(bit).size(), ' ');
  std::string text = bit + std::string(group.name) + ":";
  std::size_t column = text.size();
  for (std::size_t start = 0; start < buttons.size();) {
    // Broken only after a comma, so that a button stays beside its key code.
    std::size_t end = buttons.find(", ", start);
    // Each part keeps its trailing comma ("ChannelUp 23,"), so a wrapped line still ends with one.
    // The last part has none.
    end = end == std::string::npos ? buttons.size() : end + 1;
    const std::string part = buttons.substr(start, end - start);
    // The 1 counts the space before the part. With "  0x000008  channel:" at column 20, "ChannelUp
    // 23," (13) brings it to 34 and stays on the line. A part that would pass 92 starts a new line
    // indented to the name, even if it is too long for that line as well.
    if (column + 1 + part.size() > Width) {
      text += "\n";
      text += indent;
      text += part;
      column = indent.size() + part.size();
    } else {
      text += " " + part;
      column += 1 + part.size();
    }
    // This skips the space after the comma. At the end, start reaches the size and the loop stops.
    start = end < buttons.size() ? end + 1 : end;
  }
  return text + "\n";
}

}  // namespace

std::string InterfaceText() {
  std::string text = Exports;
  for (const HostGroup& group : HostGroups()) {
    // No button in the table carries MappedLettersGroup (A to F carry LettersGroup), so Buttons
    // would return an empty list; a fixed explanation is used instead.
    const std::string buttons =
        group.bit == MappedLettersGroup
            ? "A to F once the user maps them to its functions, each sent with "
              "`custom` set and the function's index as the key"
            : Buttons(group.bit);
    text += GroupLine(group, buttons);
  }
  return text;
}

}  // namespace plughost
