#pragma once

// The tally of the window messages the call in progress sends from the calling thread, kept
// for its probe. Windows-free: the hooks hand it what they recorded.

#include "tools/hostkit/channel/call_messages.h"
#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

MessageBrief BriefOf(const SentMessage& message);

// Whether a host must look at it twice: one to every window, or an argument leading into the
// sender's own memory.
bool IsRemarkable(const SentMessage& message);

// Counts `message` into `tally`: the first kept, and the first remarkable one.
void TallyMessage(CallMessages& tally, const SentMessage& message);

// Where the calling thread's hooks count the messages of the call in progress: set by the
// worker's loop around each call, null between calls. Only the calling thread touches it.
void SetCallTally(CallMessages* tally);
// Counts `message` when the calling thread is in a call: one to another process's window, or to
// every window.
void TallyCallMessage(const SentMessage& message);

}  // namespace hostkit
