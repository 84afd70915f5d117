/*
 * Turns a LateKeys into one line of prose. Keys and messages are worded separately and joined with
 * a semicolon. The wording depends on whether the worker's log named the call that set them going
 * (startedBy) or only the hook's timing found them.
 */
#include "tools/plughost/session/late_keys_text.h"

#include <cstdint>
#include <vector>

#include "tools/keytrace/key_trace.h"

namespace plughost {
namespace {

// Five messages read "a, b, c and 2 more".
constexpr std::size_t MessagesShown = 3;

}  // namespace

std::string LateMessagesText(const PluginSession::LateKeys& late) {
  if (late.messages.empty()) return {};
  std::string sent;
  for (std::size_t i = 0; i < late.messages.size() && i < MessagesShown; ++i) {
    sent += (i == 0 ? "" : ", ") + late.messages[i];
  }
  if (late.messages.size() > MessagesShown) {
    sent += " and " + std::to_string(late.messages.size() - MessagesShown) + " more";
  }
  if (late.startedBy) {
    const auto& delay = late.startedBy->msAfterReturn;
    return DeferredSubject(late.startedBy->call, late.startedBy->by) + " " + sent + " " +
           (delay ? std::to_string(*delay) + " ms " : std::string()) + "after the call returned";
  }
  // With no startedBy the messages are put down to a thread no call was seen to start.
  return "a thread of the plug-in that no call was seen to start " + sent;
}

std::string LateKeysText(const PluginSession::LateKeys& late) {
  if (late.events.empty()) return LateMessagesText(late);
  if (!late.messages.empty()) {
    // A copy with its messages cleared, so that the recursive call takes the keys-only branch.
    PluginSession::LateKeys keys = late;
    keys.messages.clear();
    return LateKeysText(keys) + "; " + LateMessagesText(late);
  }
  if (late.startedBy) {
    keytrace::HeldKeys held;
    held.Apply(late.events);
    // The events are replayed to find which keys they leave down, and any such keys are named
    // after the account.
    const std::vector<std::uint8_t> down = held.Down();
    return StartedThreadText(late.startedBy->call, late.events, late.startedBy->msAfterReturn,
                             late.startedBy->by) +
           (down.empty() ? "" : "; they " + LeftDownText(down));
  }
  std::string text = keytrace::FormatTrace(late.events) + " came while no call was running";
  // With no lastCall the text ends without a time.
  if (!late.lastCall.empty()) {
    text += ", " + std::to_string(late.msAfterReturn) + " ms after " + late.lastCall + " returned";
  }
  return text;
}

}  // namespace plughost
