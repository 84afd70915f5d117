#pragma once

// The worker's own threads by id: an id is given out again once its thread has ended, maybe to
// another process's.

#include <windows.h>

namespace hostkit {

// Null where the id is no thread of this process.
HANDLE OpenOwnThread(DWORD access, DWORD threadId);

bool OwnThreadRuns(DWORD threadId);

}  // namespace hostkit
