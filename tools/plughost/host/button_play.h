#pragma once

// One button as the host plays it to its plug-ins: whom each of its events reached, which
// plug-in took it and what each sent; and the line plughost prints of it. No Windows in it, so
// it is tested natively.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/keytrace/key_trace.h"

namespace plughost {

// What the host knows of one loaded plug-in from its answers after loading.
struct HostedPlugin {
  std::string name{};                    // its file name, as plughost prints it
  std::uint32_t mask = 0;                // WhatKeysDoYouWant
  std::uint32_t functionCount = 0;       // its programmable functions, where it asks for them
  std::vector<std::string> functions{};  // their descriptions, as far as they were read
  bool useWhenNotInFocus = false;        // exported and nonzero
};

// Why an event did not reach a plug-in.
enum class Unreached : std::uint8_t {
  GroupNotAsked,     // it does not ask for the button's group
  NotInFocus,        // it answered AreYouInFocus with 0
  FunctionPastList,  // the function a button is mapped to is past the end of its list
};

// Why the host sends the button `keyCode` to `plugin` not at all (mapped: as its programmable
// function `function`); nothing when it does send it. Focus is asked event by event apart.
std::optional<Unreached> Unoffered(const HostedPlugin& plugin, std::uint16_t keyCode,
                                   std::optional<std::uint16_t> function);

// One plug-in's part in one event.
struct Offer {
  std::size_t plugin = 0;  // its place among the plug-ins
  std::optional<Unreached> unreached;
  std::uint32_t handled = 0;               // what HandleKey returned, where it was called
  std::vector<keytrace::KeyEvent> keys{};  // what that call sent
  std::vector<std::string> messages{};     // and posted or sent to windows, in words
};

struct PlayedEvent {
  std::vector<Offer> offers;  // in the order the host offered it; the one that took it last
};

// A button's press (its events: press, `repeats` repeats, release), or a single event given by
// its key code and state.
struct PlayedButton {
  std::uint16_t keyCode = 0;
  std::uint16_t keyState = 0;  // of a single event
  bool wholePress = false;
  std::uint32_t repeats = 0;
  std::optional<std::uint16_t> function{};  // a mapped A to F: the function's index
  std::string functionText{};               // and its description, where known
  std::vector<PlayedEvent> events{};        // as far as they were played
  std::optional<std::uint32_t> heldMs{};    // held that long (BUTTON@DURATION)
  std::optional<std::uint32_t> pauseMs{};   // no button: a pause that long (@DURATION)
  // What the plug-ins' timers, windows and posted messages did after the calls that set them
  // going had returned, as the host's thread served them: "HandleKey(0, 34, 1)'s timer sent F8↓
  // F8↑ 1000 ms after the call returned".
  std::vector<std::string> deferred{};
};

// "1.5 s", "800 ms".
std::string HoldText(std::uint32_t ms);

// "Down (31): press -> Ctrl+PgDn, release -> not handled"; "Play (37): press -> posted WM_APP+7
// (37, 1) to "Studio Remote Port", release -> ..."; "Web (49): not delivered,
// Morlune.dll does not ask for the web group"; for a single event "key 25:2 -> F11". With
// `nameTaker` (the host command) the plug-in that took an event is named: "press ->
// Morlune.dll: Ctrl+PgDn".
std::string PlayedLine(const PlayedButton& played, const std::vector<HostedPlugin>& plugins,
                       bool nameTaker);

}  // namespace plughost
