#pragma once

// Watching what a loaded plug-in asks of Windows, through its own import table: the windows it
// looks for (FindWindow*), its foreground queries, the keys it sends (keybd_event, SendInput),
// the window messages it posts or sends (message_hooks.h) and the threads it starts
// (CreateThread, _beginthreadex, _beginthread), so that each key and message can be put down to
// the call that caused it, even when a thread of a thread sends it after that call returned.
// Every hooked call is passed on unchanged, with its result and GetLastError.

#include <windows.h>

#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/worker/iat_patch.h"

namespace hostkit {

// Clears `log` and patches `plugin`'s imports to record into it from now on. `serialInCall` is
// the serial of the export call in progress on `callingThread` (0 between calls), read as each
// key or message is sent or thread started. The plug-in's DllMain has run already: what it did is
// not seen. One plug-in at a time: a later Install replaces this one's log.
PatchOutcome InstallImportHooks(HMODULE plugin, ImportLog* log, const volatile long* serialInCall,
                                DWORD callingThread);

// Tells the hooks that call `serial` returned at `tick` (GetTickCount()), so that a key a thread
// it started sends later says how much later. On the calling thread, after every call.
void NoteCallReturned(long serial, DWORD tick);

// Call `serial` set going what may act once it has returned (a timer, a window, a message posted
// to the calling thread): kept, with its return, as a call that starts a thread is.
void NoteDeferringCall(long serial);

// Counts the keys sent that may be the running call's: from the calling thread, from a thread the
// running call started, or from a thread whose cause is not known; not those of threads earlier
// calls started, which come late whatever runs. Read before and after a call.
[[nodiscard]] long KeysOfRunningCalls();

// Counts what ends a run of calls, so that it is judged with its own call: a key, mouse input or
// cursor change sent now from this thread, or a write or start at a place not seen before in this
// load; put down to `origin` and `serial`, for KeysOfRunningCalls.
void CountSentInput(std::uint32_t origin, long serial);

// Stops recording, before the plug-in is unloaded and another loaded. The hooks still pass
// calls on, should a thread of the old plug-in make any.
void ResetImportHooks();

}  // namespace hostkit
