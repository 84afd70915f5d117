#pragma once

// The window messages a loaded plug-in posts or sends (PostMessage, SendMessage,
// SendMessageTimeout, SendNotifyMessage, SendMessageCallback, PostThreadMessage,
// BroadcastSystemMessage and its Ex, A and W), seen through its import
// table as the other hooks are. Each call is passed on unchanged, with its result and
// GetLastError, and recorded once it returns: how long it took, the window's owner, where its
// pointers lead, what a WM_COPYDATA carries, and which call it is put down to.

#include <windows.h>

#include <vector>

#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/worker/iat_patch.h"

namespace hostkit {

// The patches of these hooks, added to the others.
void AddMessagePatches(std::vector<ImportPatch>& patches);

// Records into `log` from now on, telling pointers into `plugin`'s image from others; a null
// `log` stops recording. The hooks still pass calls on.
void RecordMessagesInto(ImportLog* log, HMODULE plugin);

// What is held back and what passed on is held_back.h's to say: a message to a window or thread
// of any process but this one and the supervisor's, or to every window (HWND_BROADCAST,
// (HWND)-1, BroadcastSystemMessage), is recorded and not passed on while it holds back.

}  // namespace hostkit
