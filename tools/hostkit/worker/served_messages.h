#pragma once

// The calling thread serves its window messages between calls, as the host's window thread
// does: the plug-in's timer callbacks, the procedures of windows it made on that thread and the
// messages posted to them run there. What they do is put down to the call that set the timer,
// made the window or posted the message. Between the calls of a run only once the plug-in has
// given the thread something to serve, so that a plug-in with none is called back to back.

#include <windows.h>

#include <cstdint>
#include <optional>

namespace hostkit {

// Noted by the hooks as the plug-in calls, on whatever thread: only the calling thread's count.
void NoteTimerSet(HWND window, UINT_PTR timer);
void NoteWindowMade(HWND window);
// `message` posted to `window`, or with none to the thread `threadId`'s queue.
void NotePosted(HWND window, DWORD threadId, UINT message);
// A hook of any kind set on the calling thread: a low-level one runs only as the thread serves.
void NoteHookSet(DWORD thread);

// Something was noted since the plug-in was loaded: the calls of a run are served between.
[[nodiscard]] bool HasServable();

// Counts what was noted: a call that notes something is served right after it, so that what it
// posted runs before the next event, as the host runs it.
[[nodiscard]] std::uint32_t NotesMade();
// Between the calls of a run: where the calls since NotesMade() gave `notesBefore` noted
// something, or a few milliseconds have passed since the last serving (a timer falls due, a
// low-level hook waits). Looking for messages costs more than many a call: a run of calls that
// notes nothing new is served at that pace, not after each call.
[[nodiscard]] bool ServingDue(std::uint32_t notesBefore);

// Dispatches every message waiting for the calling thread, each with its cause. `afterCall`:
// the call that returned just before, whose own what it set going and this serves is, as the
// host runs it before the next event; 0 between requests, where it is the call's late doing.
void ServeMessages(long afterCall = 0);

// While a served message runs: which of the plug-in's doings it is (a KeyOrigin), and its call.
struct ServedCause {
  std::uint32_t origin;
  long serial;
};
[[nodiscard]] std::optional<ServedCause> CauseBeingServed();
// The call ServeMessages serves right after, 0 where it serves none.
[[nodiscard]] long ServingAfterCall();

// A new load starts with nothing noted.
void ForgetServed();

}  // namespace hostkit
