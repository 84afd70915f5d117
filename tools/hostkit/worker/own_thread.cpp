/*
 * Opens a thread by id only if it belongs to this process, since ids are reused.
 */
#include "tools/hostkit/worker/own_thread.h"

namespace hostkit {

HANDLE OpenOwnThread(DWORD access, DWORD threadId) {
  HANDLE thread = OpenThread(access | THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
  if (thread != nullptr && GetProcessIdOfThread(thread) != GetCurrentProcessId()) {
    CloseHandle(thread);
    return nullptr;
  }
  return thread;
}

bool OwnThreadRuns(DWORD threadId) {
  HANDLE thread = OpenOwnThread(SYNCHRONIZE, threadId);
  if (thread == nullptr) return false;
  // A zero-length wait times out only while the thread has not yet ended.
  const bool runs = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
  CloseHandle(thread);
  return runs;
}

}  // namespace hostkit
