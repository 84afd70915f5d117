#pragma once

// Which export call what a thread does is put down to: on the thread that makes the calls, the
// call in progress; on a thread the plug-in started, the call that started its line. Read by
// every hook that records, whichever thread it runs on.

#include <windows.h>

#include <optional>

#include "tools/hostkit/channel/worker_channel.h"

namespace hostkit {

// The thread that makes the export calls, and where the serial of its call in progress is kept
// (0 between calls). Set as the hooks are installed.
void SetCallingThread(DWORD callingThread, const volatile long* serialInCall);

[[nodiscard]] bool OnCallingThread();
[[nodiscard]] DWORD CallingThreadId();

// The serial of the call in progress on the calling thread, 0 between calls.
[[nodiscard]] long SerialInCall();

// The export call the calling thread makes next, as the plug-in receives it: what the plug-in
// registers meanwhile, and the threads it starts, are put down to it. On the calling thread,
// before every call.
void NoteCallStarting(const worker::Call& call);

// The call a thread started by the plug-in is put down to, set by the thread's first code.
struct ThreadOrigin {
  bool started;
  long serial;
  bool hasCall;
  worker::Call call;
};
[[nodiscard]] const ThreadOrigin& ThisThreadOrigin();
void SetThisThreadOrigin(const ThreadOrigin& origin);

// The call the current thread's doings are put down to: on the calling thread the call in
// progress, on a thread the plug-in started the call that started its line; nothing otherwise.
[[nodiscard]] std::optional<worker::Call> CauseOfThisThread();

}  // namespace hostkit
