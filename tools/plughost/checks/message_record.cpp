#include "tools/plughost/checks/message_record.h"

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "tools/hostkit/words/message_text.h"
#include "tools/strings/hex.h"

namespace plughost {
namespace {

using hostkit::MessageBrief;
using hostkit::MessageSender;
using hostkit::PointerPlace;

constexpr std::uint32_t Bit(MessageSender sender) {
  return 1U << static_cast<std::uint32_t>(sender);
}

// The functions that wait for the receiving thread: for as long as it takes, or up to a time-out.
constexpr std::uint32_t UnlimitedSenders =
    Bit(MessageSender::SendMessageA) | Bit(MessageSender::SendMessageW);
constexpr std::uint32_t WaitingSenders = UnlimitedSenders |
                                         Bit(MessageSender::SendMessageTimeoutA) |
                                         Bit(MessageSender::SendMessageTimeoutW);

bool SameKind(const MessageBrief& one, const MessageBrief& other) {
  return one.sender == other.sender && one.message == other.message && one.window == other.window;
}

std::uint16_t Low(std::uint32_t value) {
  return static_cast<std::uint16_t>(value & 0xFFFF);
}

// A value the call's own arguments make, as a plug-in that forwards them packs them
// (MAKELPARAM(state, custom), ...): such a value is no pointer, wherever it happens to fall.
bool MadeOfArguments(std::uint32_t value, const HandleKeyCall& call) {
  const std::uint32_t arguments[] = {call.first, call.keyCode, call.keyState};
  for (const std::uint32_t argument : arguments) {
    if (value == argument) return true;
    for (const std::uint32_t other : arguments) {
      if (value == (static_cast<std::uint32_t>(Low(other)) << 16 | Low(argument))) return true;
    }
  }
  return false;
}

// Where an argument leads that is a pointer for certain: into the DLL's own image, or the
// sending thread's stack. Other memory of its process may be a heap, or a number that falls
// there by chance: not told.
const char* PointerWords(std::uint32_t place) {
  switch (static_cast<PointerPlace>(place)) {
    case PointerPlace::PluginImage:
      return "an address in the plug-in's own DLL";
    case PointerPlace::Stack:
      return "an address on the sending thread's stack";
    case PointerPlace::None:
    case PointerPlace::OtherMemory:
      break;
  }
  return nullptr;
}

}  // namespace

bool SendsAndWaits(std::uint32_t senders) {
  return (senders & WaitingSenders) != 0;
}

void MessageRecord::Note(const HandleKeyCall& call, const hostkit::CallMessages& messages,
                         const PluginSession& plugin) {
  if (messages.count == 0) return;
  ++callsThatSent_;
  NoteExample(call, messages.first, plugin);
  if (messages.flagged != 0) {
    NoteExample(call, messages.remarkable, plugin);
    NoteHazards(call, messages.remarkable, plugin);
  }
  NoteWaiting(call, messages.senders);
}

// One call of a button each, those that send with no limit on the wait before those that send
// with a time-out: a plug-in whose digits send with a time-out and whose Play with none is
// tried on Play.
void MessageRecord::NoteWaiting(const HandleKeyCall& call, std::uint32_t senders) {
  const bool unlimited = (senders & UnlimitedSenders) != 0;
  if (!unlimited && (senders & WaitingSenders) == 0) return;
  const auto same = std::ranges::find_if(waitingCalls_, [&](const WaitingCall& other) {
    return Low(other.call.keyCode) == Low(call.keyCode);
  });
  if (same != waitingCalls_.end()) {
    if (unlimited && !same->unlimited) *same = {call, true};
    return;
  }
  if (waitingCalls_.size() < WaitingCallsKept) {
    waitingCalls_.push_back({call, unlimited});
    return;
  }
  const auto limited = std::ranges::find_if(
      waitingCalls_, [](const WaitingCall& other) { return !other.unlimited; });
  if (unlimited && limited != waitingCalls_.end()) *limited = {call, true};
}

std::vector<HandleKeyCall> MessageRecord::waitingCalls() const {
  std::vector<HandleKeyCall> calls;
  for (const bool unlimited : {true, false}) {
    for (const WaitingCall& waiting : waitingCalls_) {
      if (waiting.unlimited == unlimited) calls.push_back(waiting.call);
    }
  }
  return calls;
}

void MessageRecord::NoteExample(const HandleKeyCall& call, const MessageBrief& message,
                                const PluginSession& plugin) {
  if (examples_.size() >= ExamplesKept) return;
  if (std::ranges::any_of(exampleKinds_,
                          [&](const MessageBrief& kind) { return SameKind(kind, message); })) {
    return;
  }
  exampleKinds_.push_back(message);
  examples_.push_back({Describe(call), plugin.MessageText(message)});
}

void MessageRecord::NoteHazards(const HandleKeyCall& call, const MessageBrief& message,
                                const PluginSession& plugin) {
  const bool broadcast = hostkit::IsEveryWindow(message.window);
  // The system's own messages mean the same to every window; registered ones are agreed on.
  const bool privateNumber = message.message >= hostkit::UserMessageBase &&
                             message.message < hostkit::RegisteredMessageBase;
  if (broadcast && privateNumber && !privateBroadcast_) {
    privateBroadcast_ = Describe(call) + " " + plugin.MessageText(message);
  }
  // A message of the system's own the system carries across processes itself, or refuses.
  // To another process: any window but the worker's own, every window included.
  const bool elsewhere = broadcast || (message.windowProcessId != 0 &&
                                       message.windowProcessId != plugin.WorkerProcessIdIfAny());
  if (pointerSent_ || message.message < hostkit::UserMessageBase || !elsewhere) return;
  for (const auto& [value, place, name] :
       {std::tuple{message.wParam, message.wParamPlace, "wParam"},
        std::tuple{message.lParam, message.lParamPlace, "lParam"}}) {
    const char* where = PointerWords(place);
    if (where == nullptr || MadeOfArguments(value, call)) continue;
    pointerSent_ = Describe(call) + " " + plugin.MessageText(message) + ": its " + name + " " +
                   strings::Hex(value) + " is " + where +
                   ", which means nothing in the receiving process (WM_COPYDATA carries data to "
                   "another process)";
    return;
  }
}

}  // namespace plughost
