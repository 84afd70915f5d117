/*
 * Counts window messages into a CallMessages record: the first one, the first remarkable one (to
 * every window, or with an argument placed in the sender's memory) and a mask of sender kinds;
 * hooks reach the current record through a pointer the worker sets around each call.
 */
#include "tools/hostkit/worker/call_message_tally.h"

namespace hostkit {
namespace {

// The calling thread's alone: no other thread reads or writes it.
CallMessages* callTally = nullptr;

}  // namespace

MessageBrief BriefOf(const SentMessage& message) {
  return {message.sender, message.window,          message.message,     message.wParam,
          message.lParam, message.windowProcessId, message.wParamPlace, message.lParamPlace};
}

bool IsRemarkable(const SentMessage& message) {
  const auto none = static_cast<std::uint32_t>(PointerPlace::None);
  return IsEveryWindow(message.window) || message.wParamPlace != none ||
         message.lParamPlace != none;
}

void TallyMessage(CallMessages& tally, const SentMessage& message) {
  if (tally.count == 0) tally.first = BriefOf(message);
  // flagged latches at 1, so later remarkable messages leave the stored one as it is.
  if (tally.flagged == 0 && IsRemarkable(message)) {
    tally.flagged = 1;
    tally.remarkable = BriefOf(message);
  }
  // A sender of 32 or more would shift past the mask's bits, so it shows only in count.
  if (message.sender < 32) tally.senders |= 1U << message.sender;
  ++tally.count;
}

void SetCallTally(CallMessages* tally) {
  callTally = tally;
}

void TallyCallMessage(const SentMessage& message) {
  if (callTally != nullptr) TallyMessage(*callTally, message);
}

}  // namespace hostkit
