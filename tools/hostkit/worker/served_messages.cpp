#include "tools/hostkit/worker/served_messages.h"

#include <iterator>

#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/import_hooks.h"
#include "tools/hostkit/worker/last_error_kept.h"

namespace hostkit {
namespace {

// What the plug-in gave the calling thread to serve, and the call behind it. A ring: the oldest
// goes first, as a plug-in that makes a window a call keeps only its latest ones busy.
struct Noted {
  KeyOrigin origin;
  HWND window;     // the timer's, the window made, the one posted to; null for the thread
  UINT_PTR timer;  // a timer's id
  UINT message;    // a posted message's
  long serial;
};
constexpr std::size_t NotedCapacity = 64;
Noted noted[NotedCapacity];
std::size_t notedCount = 0;
SRWLOCK notedLock = SRWLOCK_INIT;
volatile LONG servable = 0;
volatile LONG notesMade = 0;
// The pace at which a run of calls that notes nothing new is served: well within a low-level
// hook's time-out, and finer than Windows' timer resolution.
constexpr DWORD ServeEveryMs = 5;
DWORD lastServed = 0;

// More in one go is a plug-in that posts itself a message for every one it handles: the rest
// wait for the next time.
constexpr int MessagesPerServing = 256;

// What runs now on the calling thread: served, or none; the call it is served right after.
ServedCause beingServed{};
bool serving = false;
long servingAfter = 0;
// The cause noted last: a timer set again keeps its old place in the ring.
ServedCause newestNoted{};
// A window's parents and owners, as far as they are followed.
constexpr int AncestorsFollowed = 32;

// The call whatever this thread does now is put down to: the calling thread's call in progress
// or the one behind what it serves; a started thread's starting call.
long CauseHere() {
  if (OnCallingThread()) {
    if (const long serial = SerialInCall(); serial != 0) return serial;
    return serving ? beingServed.serial : 0;
  }
  const ThreadOrigin& origin = ThisThreadOrigin();
  return origin.started ? origin.serial : 0;
}

bool SameTarget(const Noted& entry, KeyOrigin origin, HWND window, UINT_PTR timer, UINT message) {
  return entry.origin == origin && entry.window == window &&
         (origin != KeyOrigin::Timer || entry.timer == timer) &&
         (origin != KeyOrigin::PostedMessage || entry.message == message);
}

// A timer set again, or a message posted again to the same place, is the latest call's.
void Note(KeyOrigin origin, HWND window, UINT_PTR timer, UINT message) {
  const LastErrorKept kept;
  const long serial = CauseHere();
  if (serial == 0) return;
  if (serial == SerialInCall() && OnCallingThread()) NoteDeferringCall(serial);
  AcquireSRWLockExclusive(&notedLock);
  const std::size_t live = notedCount < NotedCapacity ? notedCount : NotedCapacity;
  std::size_t at = live;
  for (std::size_t i = 0; i < live && origin != KeyOrigin::WindowProcedure; ++i) {
    if (SameTarget(noted[i], origin, window, timer, message)) at = i;
  }
  if (at == live) at = notedCount++ % NotedCapacity;
  noted[at] = {origin, window, timer, message, serial};
  newestNoted = {static_cast<std::uint32_t>(origin), serial};
  ReleaseSRWLockExclusive(&notedLock);
  InterlockedExchange(&servable, 1);
  InterlockedIncrement(&notesMade);
}

// The newest entry of `origin` for `window` (and `timer` or `message`), if any.
const Noted* Find(KeyOrigin origin, HWND window, UINT_PTR timer, UINT message) {
  const std::size_t live = notedCount < NotedCapacity ? notedCount : NotedCapacity;
  for (std::size_t back = 1; back <= live; ++back) {
    const Noted& entry = noted[(notedCount - back) % NotedCapacity];
    if (SameTarget(entry, origin, window, timer, message)) return &entry;
  }
  return nullptr;
}

// A child's parent, a top-level window's owner.
HWND Above(HWND window) {
  HWND parent = GetAncestor(window, GA_PARENT);
  return parent != nullptr && parent != GetDesktopWindow() ? parent : GetWindow(window, GW_OWNER);
}

// What a message dispatched now is: a timer's, one a call posted, or a window's own; a child
// control's parent or a dialog's owner made the window where the plug-in did not.
ServedCause CauseOf(const MSG& message) {
  AcquireSRWLockShared(&notedLock);
  const Noted* found = nullptr;
  if (message.message == WM_TIMER) {
    found = Find(KeyOrigin::Timer, message.hwnd, message.wParam, 0);
  }
  if (found == nullptr) {
    found = Find(KeyOrigin::PostedMessage, message.hwnd, 0, message.message);
  }
  HWND window = message.hwnd;
  for (int up = 0; found == nullptr && window != nullptr && up < AncestorsFollowed; ++up) {
    found = Find(KeyOrigin::WindowProcedure, window, 0, 0);
    window = Above(window);
  }
  // None found: what no call set up is put down to none, not guessed.
  const ServedCause cause =
      found != nullptr ? ServedCause{static_cast<std::uint32_t>(found->origin), found->serial}
                       : ServedCause{};
  ReleaseSRWLockShared(&notedLock);
  return cause;
}

// What the system runs inside PeekMessage (a low-level hook, a message another thread sends) is
// put down to the newest thing noted.
ServedCause Newest() {
  AcquireSRWLockShared(&notedLock);
  const ServedCause cause = notedCount == 0 ? ServedCause{} : newestNoted;
  ReleaseSRWLockShared(&notedLock);
  return cause;
}

// A dialog's keyboard (Tab, Enter, Escape) is the dialog manager's, as in any host's loop.
bool ToDialog(MSG& message) {
  if (message.hwnd == nullptr) return false;
  HWND root = GetAncestor(message.hwnd, GA_ROOT);
  char name[8] = {};
  return root != nullptr && GetClassNameA(root, name, sizeof name) != 0 &&
         lstrcmpA(name, "#32770") == 0 && IsDialogMessageA(root, &message) != 0;
}

}  // namespace

void NoteTimerSet(HWND window, UINT_PTR timer) {
  if (OnCallingThread()) Note(KeyOrigin::Timer, window, timer, 0);
}

void NoteWindowMade(HWND window) {
  if (OnCallingThread()) Note(KeyOrigin::WindowProcedure, window, 0, 0);
}

void NotePosted(HWND window, DWORD threadId, UINT message) {
  const DWORD target = window != nullptr ? GetWindowThreadProcessId(window, nullptr) : threadId;
  if (target == CallingThreadId()) Note(KeyOrigin::PostedMessage, window, 0, message);
}

void NoteHookSet(DWORD thread) {
  if (thread == CallingThreadId() || (thread == 0 && OnCallingThread())) {
    Note(KeyOrigin::WindowProcedure, nullptr, 0, 0);
  }
}

bool HasServable() {
  return servable != 0;
}

std::uint32_t NotesMade() {
  return static_cast<std::uint32_t>(notesMade);
}

bool ServingDue(std::uint32_t notesBefore) {
  return HasServable() &&
         (NotesMade() != notesBefore || GetTickCount() - lastServed >= ServeEveryMs);
}

void ServeMessages(long afterCall) {
  lastServed = GetTickCount();
  servingAfter = afterCall;
  MSG message;
  for (int i = 0; i < MessagesPerServing; ++i) {
    beingServed = Newest();
    serving = true;
    if (!PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) break;
    // A plug-in's PostQuitMessage would end a host's loop: here it ends nothing.
    if (message.message == WM_QUIT) continue;
    beingServed = CauseOf(message);
    if (ToDialog(message)) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  serving = false;
  servingAfter = 0;
}

long ServingAfterCall() {
  return serving ? servingAfter : 0;
}

std::optional<ServedCause> CauseBeingServed() {
  if (!serving || beingServed.serial == 0) return std::nullopt;
  return beingServed;
}

void ForgetServed() {
  AcquireSRWLockExclusive(&notedLock);
  notedCount = 0;
  ReleaseSRWLockExclusive(&notedLock);
  InterlockedExchange(&servable, 0);
}

}  // namespace hostkit
