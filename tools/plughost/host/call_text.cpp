/*
 * Turns HandleKey calls and what they did into plughost's sentences, and expands button presses
 * into the HandleKey calls the host would make for them. Describe and DescribeKey name a call or
 * an event, DescribeOutcome words its result, and DeferredSubject, StartedThreadText,
 * LeftDownText, StillDownText and HandleKeyBreach word later effects and contract breaches. Calls
 * builds state 1, the repeats, then state 0 for each press, and EveryButtonPressed feeds it one
 * press per host key code. The functions share no state; button names come from the host_buttons
 * table.
 */
#include "tools/plughost/host/call_text.h"

#include <algorithm>

#include "tools/hostkit/words/exception_text.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/strings/hex.h"

namespace plughost {

std::string Describe(const HandleKeyCall& call) {
  return hostkit::DescribeCall("HandleKey", {call.first, call.keyCode, call.keyState});
}

std::string DescribeKey(std::uint16_t keyCode, std::uint16_t keyState) {
  std::string text = "key " + std::to_string(keyCode);
  // Only state 1 is dropped: (25, 2) gives "key 25:2", (25, 1) gives "key 25", and (25, 0) gives
  // "key 25:0".
  if (keyState != 1) text += ":" + std::to_string(keyState);
  return text;
}

std::string DescribeOutcome(std::uint32_t handled, const std::vector<keytrace::KeyEvent>& events,
                            const std::vector<std::string>& messages) {
  // What it did: its keys, then the messages it posted or sent ("posted WM_APP+7 ...").
  std::string did = events.empty() ? std::string() : keytrace::FormatChords(events);
  // Messages follow the keys, comma-separated. Keys Ctrl+PgDn with one posted message give
  // "Ctrl+PgDn, posted WM_APP+7 ...", and a message alone stays the whole text.
  for (const std::string& message : messages) did += (did.empty() ? "" : ", ") + message;
  // "sent " is put in front only when there are keys, so a call that only posted reads "not
  // handled, yet posted ..." and not "yet sent posted ...".
  const std::string sent = events.empty() ? did : "sent " + did;
  if (handled == 0) return did.empty() ? "not handled" : "not handled, yet " + sent;
  if (handled != 1) {
    // The signed cast prints a negative int return as negative: 0xFFFFFFFF reads "returned -1".
    return "returned " + std::to_string(static_cast<std::int32_t>(handled)) + ", " +
           (did.empty() ? "sent " + keytrace::FormatChords(events) : sent);
  }
  return did.empty() ? "handled, no keystroke" : did;
}

std::string DeferredSubject(const std::string& call, hostkit::KeyOrigin by) {
  switch (by) {
    case hostkit::KeyOrigin::Timer:
      return call + "'s timer";
    case hostkit::KeyOrigin::WindowProcedure:
      return call + "'s window";
    case hostkit::KeyOrigin::PostedMessage:
      return "a message " + call + " posted";
    default:
      // StartedThread and any other origin not listed above share this wording.
      return call + " started a thread that";
  }
}

std::string StartedThreadText(const std::string& call,
                              const std::vector<keytrace::KeyEvent>& events,
                              std::optional<std::uint32_t> msAfterReturn, hostkit::KeyOrigin by) {
  // Without a figure the text reads "... sent F2↓ F2↑ after the call returned", and the space
  // before "after" comes from the literal just before the figure.
  return DeferredSubject(call, by) + " sent " + keytrace::FormatTrace(events) + " " +
         (msAfterReturn ? std::to_string(*msAfterReturn) + " ms " : std::string()) +
         "after the call returned";
}

std::string LeftDownText(const std::vector<std::uint8_t>& held) {
  return "left " + keytrace::KeyList(held) + " down (plughost released " +
         (held.size() == 1 ? "it" : "them") + ")";
}

std::string StillDownText(std::uint16_t keyCode, const std::vector<std::uint8_t>& down,
                          const std::string& release) {
  return DescribeButton(keyCode) + ": " + keytrace::KeyList(down) +
         " still down after the release, " + release + " (plughost released " +
         (down.size() == 1 ? "it" : "them") + ")";
}

std::string HandleKeyBreach(const std::string& call, std::uint32_t handled,
                            const std::vector<std::uint8_t>& leftDown) {
  std::string breach;
  // The test is on the unsigned value, so a negative int return such as -1 (0xFFFFFFFF) counts as
  // a breach as well and is printed as -1.
  if (handled > 1) {
    breach = call + " returned " + std::to_string(static_cast<std::int32_t>(handled)) +
             ": the host expects 0 or 1";
  }
  if (!leftDown.empty()) {
    // Both breaches in one call are joined with "; ", and each names the call again.
    breach += (breach.empty() ? "" : "; ") + call + " " + LeftDownText(leftDown);
  }
  return breach;
}

std::vector<HandleKeyCall> Calls(const std::vector<ButtonPress>& presses) {
  std::vector<HandleKeyCall> calls;
  for (const ButtonPress& press : presses) {
    calls.push_back({press.first, press.keyCode, KeyState::Pressed});
    // A mapped function (first nonzero) always repeats with state 2. A raw key asks RepeatState,
    // so {0, 31, 2} gives (0,31,1), (0,31,2), (0,31,2), (0,31,0), but the pad direction {0, 16, 1}
    // gives (0,16,1), (0,16,1), (0,16,0).
    const std::uint16_t repeated = press.first == 0
                                       ? RepeatState(static_cast<std::uint16_t>(press.keyCode))
                                       : KeyState::Repeated;
    for (std::uint32_t i = 0; i < press.repeats; ++i) {
      calls.push_back({press.first, press.keyCode, repeated});
    }
    calls.push_back({press.first, press.keyCode, KeyState::Released});
  }
  return calls;
}

std::vector<HandleKeyCall> EveryButtonPressed() {
  std::vector<ButtonPress> presses;
  // 60 key codes with no repeats give 120 calls, a press and a release each, in key-code order.
  for (std::uint32_t keyCode = 0; keyCode < HostKeyCodeCount; ++keyCode) {
    presses.push_back({0, keyCode, 0});
  }
  return Calls(presses);
}

std::string DescribePresses(const std::vector<ButtonPress>& presses) {
  std::string text = presses.size() == 1 ? "button " : "buttons ";
  for (std::size_t i = 0; i < presses.size(); ++i) {
    const ButtonPress& press = presses[i];
    if (i > 0) text += ", ";
    // first 1 is plain "function 3". Any other nonzero first adds the custom value in hex, because
    // only 1 is the value plughost itself sets.
    if (press.first != 0) {
      text += "function " + std::to_string(press.keyCode) +
              (press.first == 1 ? "" : " (custom " + strings::Hex(press.first) + ")");
    } else if (press.keyCode > 0xFFFF) {
      text += "key " + strings::Hex(press.keyCode, 8);
    } else {
      text += DescribeButton(static_cast<std::uint16_t>(press.keyCode));
    }
    if (press.repeats > 0) {
      text +=
          " with " + std::to_string(press.repeats) + (press.repeats == 1 ? " repeat" : " repeats");
    }
  }
  return text;
}

}  // namespace plughost
