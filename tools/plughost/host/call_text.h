#pragma once

// What plughost says about HandleKey calls and what they did, in the words of its commands and
// checks. No Windows in it, so it is tested natively.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/import_log.h"
#include "tools/keytrace/key_trace.h"

namespace plughost {

struct HandleKeyCall {
  std::uint32_t first, keyCode, keyState;
  bool operator==(const HandleKeyCall&) const = default;
};

// "HandleKey(0, 7, 1)".
std::string Describe(const HandleKeyCall& call);

// "key 25:2"; the state is left out when it is 1.
std::string DescribeKey(std::uint16_t keyCode, std::uint16_t keyState);

// What one event did, in the words press and keymap print: "Ctrl+PgDn", "not handled", ...
std::string DescribeOutcome(std::uint32_t handled, const std::vector<keytrace::KeyEvent>& events,
                            const std::vector<std::string>& messages = {});

// What of `call`'s acted once it had returned, before a verb: "HandleKey(0, 2, 1) started a
// thread that", "HandleKey(0, 34, 1)'s timer", "... 's window", "a message HandleKey(0, 34, 1)
// posted".
std::string DeferredSubject(const std::string& call, hostkit::KeyOrigin by);

// "HandleKey(0, 2, 1) started a thread that sent F2↓ F2↑ 300 ms after the call returned",
// "HandleKey(0, 34, 1)'s timer sent ..."; the figure left out when there is none.
std::string StartedThreadText(const std::string& call,
                              const std::vector<keytrace::KeyEvent>& events,
                              std::optional<std::uint32_t> msAfterReturn,
                              hostkit::KeyOrigin by = hostkit::KeyOrigin::StartedThread);

// "left Ctrl down (plughost released it)".
std::string LeftDownText(const std::vector<std::uint8_t>& held);

// "FastForward (35): Right still down after the release, HandleKey(0, 35, 0) (plughost released
// it)": `release` names that release, after the comma.
std::string StillDownText(std::uint16_t keyCode, const std::vector<std::uint8_t>& down,
                          const std::string& release);

// The account of what a HandleKey call did against the host's contract beyond the calling
// convention: a result other than 0 or 1, keys left down. Empty when nothing.
std::string HandleKeyBreach(const std::string& call, std::uint32_t handled,
                            const std::vector<std::uint8_t>& leftDown);

// One press of a button as the host sends it: state 1, `repeats` times state 2, then 0. `first`
// is HandleKey's first argument: nonzero for a programmable function, `keyCode` then its index.
// `keyCode` may carry an upper half.
struct ButtonPress {
  std::uint32_t first = 0, keyCode = 0, repeats = 0;
  bool operator==(const ButtonPress&) const = default;
};

// The HandleKey calls of the presses, in order.
std::vector<HandleKeyCall> Calls(const std::vector<ButtonPress>& presses);

// Every button of the host pressed and released, in the order of their key codes, no repeats.
std::vector<HandleKeyCall> EveryButtonPressed();

// "buttons Menu (28), Digit1 (1), VolumeUp (25) with 2 repeats"; "function 3" for a mapped
// programmable function; an upper half is written out.
std::string DescribePresses(const std::vector<ButtonPress>& presses);

}  // namespace plughost
