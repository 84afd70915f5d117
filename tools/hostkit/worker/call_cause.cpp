/*
 * Attributes a thread's activity to an export call: SetCallingThread names the calling thread and
 * where its serial lives, NoteCallStarting stores each call before it runs, and threads the
 * plug-in starts keep a thread-local origin, which CauseOfThisThread reads on any thread but the
 * calling one.
 */
#include "tools/hostkit/worker/call_cause.h"

namespace hostkit {
namespace {

const volatile long* callSerial = nullptr;
DWORD callerThread = 0;
thread_local ThreadOrigin threadOrigin{};
// Written and read on the calling thread only; copied into the records of threads it starts.
worker::Call callStarting{};

}  // namespace

void SetCallingThread(DWORD callingThread, const volatile long* serialInCall) {
  callSerial = serialInCall;
  callerThread = callingThread;
}

bool OnCallingThread() {
  return GetCurrentThreadId() == callerThread;
}

DWORD CallingThreadId() {
  return callerThread;
}

long SerialInCall() {
  // Needs SetCallingThread first: the pointer is read with no null check.
  return *callSerial;
}

void NoteCallStarting(const worker::Call& call) {
  callStarting = call;
}

const ThreadOrigin& ThisThreadOrigin() {
  return threadOrigin;
}

void SetThisThreadOrigin(const ThreadOrigin& origin) {
  threadOrigin = origin;
}

std::optional<worker::Call> CauseOfThisThread() {
  if (GetCurrentThreadId() == callerThread) {
    if (callSerial == nullptr || *callSerial == 0) return std::nullopt;
    return callStarting;
  }
  if (threadOrigin.started && threadOrigin.hasCall) return threadOrigin.call;
  return std::nullopt;
}

}  // namespace hostkit
