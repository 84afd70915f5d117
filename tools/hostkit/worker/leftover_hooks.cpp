#include "tools/hostkit/worker/leftover_hooks.h"

#include <algorithm>
#include <cstdio>

#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/last_error_kept.h"

namespace hostkit {
namespace {

Registrations registrations{};
// Windows are many where a plug-in opens one a call: they may take no more than this share of
// the records, so that what can call the plug-in back always finds room.
constexpr std::size_t WindowRecordLimit = RegistrationCapacity / 2;
volatile LONG windowRecords = 0;
std::uintptr_t moduleBase = 0;

struct Record {
  Registration kind;
  const void* procedure = nullptr;
  std::uintptr_t handle = 0;
  std::uintptr_t extra = 0;
  std::uint32_t period = 0;
  const char* name = nullptr;
};

void Add(const Record& record) {
  const LastErrorKept kept;
  const LONG slot = InterlockedIncrement(&registrations.claimed) - 1;
  if (slot < 0 || static_cast<std::size_t>(slot) >= RegistrationCapacity) return;
  Registered& entry = registrations.entries[slot];
  entry.kind = record.kind;
  entry.procedure = record.procedure;
  entry.handle = record.handle;
  entry.extra = record.extra;
  entry.period = record.period;
  entry.moduleBase = moduleBase;
  const std::optional<worker::Call> cause = CauseOfThisThread();
  entry.hasCause = cause.has_value();
  entry.cause = cause.value_or(worker::Call{});
  entry.name[0] = '\0';
  if (record.name != nullptr) {
    std::snprintf(entry.name, sizeof entry.name, "%s", record.name);
  }
  entry.removed = 0;
  InterlockedExchange(&entry.published, 1);
}

void Remove(Registration kind, std::uintptr_t handle) {
  if (Registered* entry = FindRegistration(kind, handle)) InterlockedExchange(&entry->removed, 1);
}

// A class given by name, or by its atom in the low word.
template <typename Char>
void ClassName(const Char* name, char (&text)[RegisteredNameSize]) {
  text[0] = '\0';
  if (name == nullptr) return;
  if (IS_INTRESOURCE(name)) {
    std::snprintf(text, sizeof text, "#%u",
                  static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(name)));
  } else if constexpr (sizeof(Char) == 1) {
    std::snprintf(text, sizeof text, "\"%s\"", name);
  } else {
    char narrow[RegisteredNameSize - 2] = {};
    WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof narrow - 1, nullptr, nullptr);
    std::snprintf(text, sizeof text, "\"%s\"", narrow);
  }
}

template <typename Function>
Function Original(void* address) {
  return reinterpret_cast<Function>(address);
}

void* originalSetWindowsHookExA = nullptr;
void* originalSetWindowsHookExW = nullptr;
void* originalUnhookWindowsHookEx = nullptr;
void* originalSetWinEventHook = nullptr;
void* originalUnhookWinEvent = nullptr;
void* originalSetTimer = nullptr;
void* originalKillTimer = nullptr;
void* originalRegisterClassA = nullptr;
void* originalRegisterClassW = nullptr;
void* originalRegisterClassExA = nullptr;
void* originalRegisterClassExW = nullptr;
void* originalCreateWindowExA = nullptr;
void* originalCreateWindowExW = nullptr;
void* originalSetWindowLongA = nullptr;
void* originalSetWindowLongW = nullptr;
void* originalAddVectoredExceptionHandler = nullptr;
void* originalRemoveVectoredExceptionHandler = nullptr;
void* originalAddVectoredContinueHandler = nullptr;
void* originalRemoveVectoredContinueHandler = nullptr;
void* originalCreateTimerQueueTimer = nullptr;
void* originalDeleteTimerQueueTimer = nullptr;
void* originalDeleteTimerQueueEx = nullptr;
void* originalDeleteTimerQueue = nullptr;
void* originalRegisterWaitForSingleObject = nullptr;
void* originalUnregisterWait = nullptr;
void* originalUnregisterWaitEx = nullptr;
void* originalFlsAlloc = nullptr;
void* originalFlsFree = nullptr;
void* originalSetConsoleCtrlHandler = nullptr;

HHOOK SetHook(void* original, int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  using Function = HHOOK(WINAPI*)(int, HOOKPROC, HINSTANCE, DWORD);
  HHOOK hook = Original<Function>(original)(type, procedure, module, thread);
  if (hook != nullptr) {
    Add({Registration::WindowsHook, reinterpret_cast<const void*>(procedure),
         reinterpret_cast<std::uintptr_t>(hook), static_cast<std::uintptr_t>(type)});
  }
  return hook;
}

HHOOK WINAPI SetWindowsHookExAHook(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  return SetHook(originalSetWindowsHookExA, type, procedure, module, thread);
}
HHOOK WINAPI SetWindowsHookExWHook(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
  return SetHook(originalSetWindowsHookExW, type, procedure, module, thread);
}
BOOL WINAPI UnhookWindowsHookExHook(HHOOK hook) {
  const BOOL done = Original<decltype(&UnhookWindowsHookEx)>(originalUnhookWindowsHookEx)(hook);
  if (done) Remove(Registration::WindowsHook, reinterpret_cast<std::uintptr_t>(hook));
  return done;
}

HWINEVENTHOOK WINAPI SetWinEventHookHook(DWORD first, DWORD last, HMODULE module,
                                         WINEVENTPROC procedure, DWORD process, DWORD thread,
                                         DWORD flags) {
  HWINEVENTHOOK hook = Original<decltype(&SetWinEventHook)>(originalSetWinEventHook)(
      first, last, module, procedure, process, thread, flags);
  if (hook != nullptr) {
    Add({Registration::WinEventHook, reinterpret_cast<const void*>(procedure),
         reinterpret_cast<std::uintptr_t>(hook)});
  }
  return hook;
}
BOOL WINAPI UnhookWinEventHook(HWINEVENTHOOK hook) {
  const BOOL done = Original<decltype(&UnhookWinEvent)>(originalUnhookWinEvent)(hook);
  if (done) Remove(Registration::WinEventHook, reinterpret_cast<std::uintptr_t>(hook));
  return done;
}

// A timer is known by its window and id, or by the id alone where it has no window.
std::uintptr_t TimerKey(HWND window, UINT_PTR id) {
  return (reinterpret_cast<std::uintptr_t>(window) * 31) ^ id;
}

UINT_PTR WINAPI SetTimerHook(HWND window, UINT_PTR id, UINT elapse, TIMERPROC procedure) {
  const UINT_PTR made =
      Original<decltype(&SetTimer)>(originalSetTimer)(window, id, elapse, procedure);
  if (made != 0 && procedure != nullptr) {
    const UINT_PTR timer = window != nullptr ? id : made;
    Remove(Registration::Timer, TimerKey(window, timer));
    Add({Registration::Timer, reinterpret_cast<const void*>(procedure), TimerKey(window, timer),
         reinterpret_cast<std::uintptr_t>(window), static_cast<std::uint32_t>(timer)});
  }
  return made;
}
BOOL WINAPI KillTimerHook(HWND window, UINT_PTR id) {
  const BOOL done = Original<decltype(&KillTimer)>(originalKillTimer)(window, id);
  if (done) Remove(Registration::Timer, TimerKey(window, id));
  return done;
}

template <typename Char>
void RecordClass(ATOM atom, const void* procedure, HINSTANCE instance, const Char* name) {
  if (atom == 0) return;
  char text[RegisteredNameSize];
  ClassName(name, text);
  Add({Registration::WindowClass, procedure, atom, reinterpret_cast<std::uintptr_t>(instance), 0,
       text});
}

ATOM WINAPI RegisterClassAHook(const WNDCLASSA* windowClass) {
  const ATOM atom = Original<decltype(&RegisterClassA)>(originalRegisterClassA)(windowClass);
  if (atom != 0) {
    RecordClass(atom, reinterpret_cast<const void*>(windowClass->lpfnWndProc),
                windowClass->hInstance, windowClass->lpszClassName);
  }
  return atom;
}
ATOM WINAPI RegisterClassWHook(const WNDCLASSW* windowClass) {
  const ATOM atom = Original<decltype(&RegisterClassW)>(originalRegisterClassW)(windowClass);
  if (atom != 0) {
    RecordClass(atom, reinterpret_cast<const void*>(windowClass->lpfnWndProc),
                windowClass->hInstance, windowClass->lpszClassName);
  }
  return atom;
}
ATOM WINAPI RegisterClassExAHook(const WNDCLASSEXA* windowClass) {
  const ATOM atom = Original<decltype(&RegisterClassExA)>(originalRegisterClassExA)(windowClass);
  if (atom != 0) {
    RecordClass(atom, reinterpret_cast<const void*>(windowClass->lpfnWndProc),
                windowClass->hInstance, windowClass->lpszClassName);
  }
  return atom;
}
ATOM WINAPI RegisterClassExWHook(const WNDCLASSEXW* windowClass) {
  const ATOM atom = Original<decltype(&RegisterClassExW)>(originalRegisterClassExW)(windowClass);
  if (atom != 0) {
    RecordClass(atom, reinterpret_cast<const void*>(windowClass->lpfnWndProc),
                windowClass->hInstance, windowClass->lpszClassName);
  }
  return atom;
}

template <typename Char>
void RecordWindow(HWND window, const Char* windowClass) {
  if (window == nullptr ||
      InterlockedIncrement(&windowRecords) > static_cast<LONG>(WindowRecordLimit)) {
    return;
  }
  char text[RegisteredNameSize];
  ClassName(windowClass, text);
  Add({Registration::Window, nullptr, reinterpret_cast<std::uintptr_t>(window), 0, 0, text});
}

HWND WINAPI CreateWindowExAHook(DWORD exStyle, LPCSTR windowClass, LPCSTR title, DWORD style, int x,
                                int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID parameter) {
  HWND window = Original<decltype(&CreateWindowExA)>(originalCreateWindowExA)(
      exStyle, windowClass, title, style, x, y, width, height, parent, menu, instance, parameter);
  RecordWindow(window, windowClass);
  return window;
}
HWND WINAPI CreateWindowExWHook(DWORD exStyle, LPCWSTR windowClass, LPCWSTR title, DWORD style,
                                int x, int y, int width, int height, HWND parent, HMENU menu,
                                HINSTANCE instance, LPVOID parameter) {
  HWND window = Original<decltype(&CreateWindowExW)>(originalCreateWindowExW)(
      exStyle, windowClass, title, style, x, y, width, height, parent, menu, instance, parameter);
  RecordWindow(window, windowClass);
  return window;
}

template <typename Function>
LONG SetLong(void* original, HWND window, int index, LONG value) {
  const LONG previous = Original<Function>(original)(window, index, value);
  if (index == GWL_WNDPROC && previous != 0) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a window procedure, as SetWindowLong takes it.
    Add({Registration::Subclass, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value)),
         reinterpret_cast<std::uintptr_t>(window)});
  }
  return previous;
}
LONG WINAPI SetWindowLongAHook(HWND window, int index, LONG value) {
  return SetLong<decltype(&SetWindowLongA)>(originalSetWindowLongA, window, index, value);
}
LONG WINAPI SetWindowLongWHook(HWND window, int index, LONG value) {
  return SetLong<decltype(&SetWindowLongW)>(originalSetWindowLongW, window, index, value);
}

PVOID WINAPI AddVectoredExceptionHandlerHook(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  PVOID added = Original<decltype(&AddVectoredExceptionHandler)>(
      originalAddVectoredExceptionHandler)(first, handler);
  if (added != nullptr) {
    Add({Registration::VectoredHandler, reinterpret_cast<const void*>(handler),
         reinterpret_cast<std::uintptr_t>(added)});
  }
  return added;
}
ULONG WINAPI RemoveVectoredExceptionHandlerHook(PVOID handle) {
  const ULONG done = Original<decltype(&RemoveVectoredExceptionHandler)>(
      originalRemoveVectoredExceptionHandler)(handle);
  if (done != 0) Remove(Registration::VectoredHandler, reinterpret_cast<std::uintptr_t>(handle));
  return done;
}
PVOID WINAPI AddVectoredContinueHandlerHook(ULONG first, PVECTORED_EXCEPTION_HANDLER handler) {
  PVOID added = Original<decltype(&AddVectoredContinueHandler)>(originalAddVectoredContinueHandler)(
      first, handler);
  if (added != nullptr) {
    Add({Registration::VectoredContinueHandler, reinterpret_cast<const void*>(handler),
         reinterpret_cast<std::uintptr_t>(added)});
  }
  return added;
}
ULONG WINAPI RemoveVectoredContinueHandlerHook(PVOID handle) {
  const ULONG done = Original<decltype(&RemoveVectoredContinueHandler)>(
      originalRemoveVectoredContinueHandler)(handle);
  if (done != 0) {
    Remove(Registration::VectoredContinueHandler, reinterpret_cast<std::uintptr_t>(handle));
  }
  return done;
}

BOOL WINAPI CreateTimerQueueTimerHook(PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                                      PVOID parameter, DWORD due, DWORD period, ULONG flags) {
  const BOOL made = Original<decltype(&CreateTimerQueueTimer)>(originalCreateTimerQueueTimer)(
      timer, queue, callback, parameter, due, period, flags);
  if (made && timer != nullptr) {
    Add({Registration::TimerQueueTimer, reinterpret_cast<const void*>(callback),
         reinterpret_cast<std::uintptr_t>(*timer), reinterpret_cast<std::uintptr_t>(queue),
         period});
  }
  return made;
}
BOOL WINAPI DeleteTimerQueueTimerHook(HANDLE queue, HANDLE timer, HANDLE completion) {
  const BOOL done = Original<decltype(&DeleteTimerQueueTimer)>(originalDeleteTimerQueueTimer)(
      queue, timer, completion);
  // A callback still running is no failure to delete.
  if (done || GetLastError() == ERROR_IO_PENDING) {
    Remove(Registration::TimerQueueTimer, reinterpret_cast<std::uintptr_t>(timer));
  }
  return done;
}
// Deleting a queue deletes its timers.
void RemoveQueue(HANDLE queue) {
  const std::size_t count = registrations.count();
  for (std::size_t i = 0; i < count; ++i) {
    Registered& entry = registrations.entries[i];
    if (entry.published == 1 && entry.kind == Registration::TimerQueueTimer &&
        entry.extra == reinterpret_cast<std::uintptr_t>(queue)) {
      InterlockedExchange(&entry.removed, 1);
    }
  }
}
BOOL WINAPI DeleteTimerQueueExHook(HANDLE queue, HANDLE completion) {
  const BOOL done =
      Original<decltype(&DeleteTimerQueueEx)>(originalDeleteTimerQueueEx)(queue, completion);
  if (done || GetLastError() == ERROR_IO_PENDING) RemoveQueue(queue);
  return done;
}
BOOL WINAPI DeleteTimerQueueHook(HANDLE queue) {
  const BOOL done = Original<decltype(&DeleteTimerQueue)>(originalDeleteTimerQueue)(queue);
  if (done) RemoveQueue(queue);
  return done;
}

BOOL WINAPI RegisterWaitForSingleObjectHook(PHANDLE wait, HANDLE object,
                                            WAITORTIMERCALLBACK callback, PVOID context,
                                            ULONG milliseconds, ULONG flags) {
  const BOOL made = Original<decltype(&RegisterWaitForSingleObject)>(
      originalRegisterWaitForSingleObject)(wait, object, callback, context, milliseconds, flags);
  if (made && wait != nullptr) {
    Add({Registration::Wait, reinterpret_cast<const void*>(callback),
         reinterpret_cast<std::uintptr_t>(*wait), (flags & WT_EXECUTEONLYONCE) != 0 ? 1u : 0u});
  }
  return made;
}
BOOL WINAPI UnregisterWaitHook(HANDLE wait) {
  const BOOL done = Original<decltype(&UnregisterWait)>(originalUnregisterWait)(wait);
  if (done || GetLastError() == ERROR_IO_PENDING) {
    Remove(Registration::Wait, reinterpret_cast<std::uintptr_t>(wait));
  }
  return done;
}
BOOL WINAPI UnregisterWaitExHook(HANDLE wait, HANDLE completion) {
  const BOOL done =
      Original<decltype(&UnregisterWaitEx)>(originalUnregisterWaitEx)(wait, completion);
  if (done || GetLastError() == ERROR_IO_PENDING) {
    Remove(Registration::Wait, reinterpret_cast<std::uintptr_t>(wait));
  }
  return done;
}

DWORD WINAPI FlsAllocHook(PFLS_CALLBACK_FUNCTION callback) {
  const DWORD index = Original<decltype(&FlsAlloc)>(originalFlsAlloc)(callback);
  if (index != FLS_OUT_OF_INDEXES && callback != nullptr) {
    Add({Registration::FlsSlot, reinterpret_cast<const void*>(callback), index});
  }
  return index;
}
BOOL WINAPI FlsFreeHook(DWORD index) {
  const BOOL done = Original<decltype(&FlsFree)>(originalFlsFree)(index);
  if (done) Remove(Registration::FlsSlot, index);
  return done;
}

BOOL WINAPI SetConsoleCtrlHandlerHook(PHANDLER_ROUTINE routine, BOOL add) {
  const BOOL done =
      Original<decltype(&SetConsoleCtrlHandler)>(originalSetConsoleCtrlHandler)(routine, add);
  if (done && routine != nullptr) {
    const auto key = reinterpret_cast<std::uintptr_t>(routine);
    if (add) {
      Add({Registration::ConsoleHandler, reinterpret_cast<const void*>(routine), key});
    } else {
      Remove(Registration::ConsoleHandler, key);
    }
  }
  return done;
}

template <typename Function>
void* Address(Function function) {
  return reinterpret_cast<void*>(function);
}

}  // namespace

std::size_t Registrations::count() const {
  const LONG now = claimed;
  return std::min<std::size_t>(static_cast<std::size_t>(std::max<LONG>(now, 0)),
                               RegistrationCapacity);
}

Registrations& RegistrationLog() {
  return registrations;
}

void SetRegisteringModule(HMODULE module) {
  moduleBase = reinterpret_cast<std::uintptr_t>(module);
}

void RecordStartedThread(DWORD threadId, const void* routine) {
  Add({Registration::Thread, routine, threadId});
}

Registered* FindRegistration(Registration kind, std::uintptr_t handle) {
  for (std::size_t i = registrations.count(); i-- > 0;) {
    Registered& entry = registrations.entries[i];
    if (entry.published == 1 && entry.kind == kind && entry.handle == handle) return &entry;
  }
  return nullptr;
}

void AddLeftoverPatches(std::vector<ImportPatch>& patches) {
  const ImportPatch added[] = {
      {"user32.dll", "SetWindowsHookExA", Address(&SetWindowsHookExAHook),
       &originalSetWindowsHookExA},
      {"user32.dll", "SetWindowsHookExW", Address(&SetWindowsHookExWHook),
       &originalSetWindowsHookExW},
      {"user32.dll", "UnhookWindowsHookEx", Address(&UnhookWindowsHookExHook),
       &originalUnhookWindowsHookEx},
      {"user32.dll", "SetWinEventHook", Address(&SetWinEventHookHook), &originalSetWinEventHook},
      {"user32.dll", "UnhookWinEvent", Address(&UnhookWinEventHook), &originalUnhookWinEvent},
      {"user32.dll", "SetTimer", Address(&SetTimerHook), &originalSetTimer},
      {"user32.dll", "KillTimer", Address(&KillTimerHook), &originalKillTimer},
      {"user32.dll", "RegisterClassA", Address(&RegisterClassAHook), &originalRegisterClassA},
      {"user32.dll", "RegisterClassW", Address(&RegisterClassWHook), &originalRegisterClassW},
      {"user32.dll", "RegisterClassExA", Address(&RegisterClassExAHook), &originalRegisterClassExA},
      {"user32.dll", "RegisterClassExW", Address(&RegisterClassExWHook), &originalRegisterClassExW},
      {"user32.dll", "CreateWindowExA", Address(&CreateWindowExAHook), &originalCreateWindowExA},
      {"user32.dll", "CreateWindowExW", Address(&CreateWindowExWHook), &originalCreateWindowExW},
      {"user32.dll", "SetWindowLongA", Address(&SetWindowLongAHook), &originalSetWindowLongA},
      {"user32.dll", "SetWindowLongW", Address(&SetWindowLongWHook), &originalSetWindowLongW},
      {"kernel32.dll", "AddVectoredExceptionHandler", Address(&AddVectoredExceptionHandlerHook),
       &originalAddVectoredExceptionHandler},
      {"kernel32.dll", "RemoveVectoredExceptionHandler",
       Address(&RemoveVectoredExceptionHandlerHook), &originalRemoveVectoredExceptionHandler},
      {"kernel32.dll", "AddVectoredContinueHandler", Address(&AddVectoredContinueHandlerHook),
       &originalAddVectoredContinueHandler},
      {"kernel32.dll", "RemoveVectoredContinueHandler", Address(&RemoveVectoredContinueHandlerHook),
       &originalRemoveVectoredContinueHandler},
      {"kernel32.dll", "CreateTimerQueueTimer", Address(&CreateTimerQueueTimerHook),
       &originalCreateTimerQueueTimer},
      {"kernel32.dll", "DeleteTimerQueueTimer", Address(&DeleteTimerQueueTimerHook),
       &originalDeleteTimerQueueTimer},
      {"kernel32.dll", "DeleteTimerQueueEx", Address(&DeleteTimerQueueExHook),
       &originalDeleteTimerQueueEx},
      {"kernel32.dll", "DeleteTimerQueue", Address(&DeleteTimerQueueHook),
       &originalDeleteTimerQueue},
      {"kernel32.dll", "RegisterWaitForSingleObject", Address(&RegisterWaitForSingleObjectHook),
       &originalRegisterWaitForSingleObject},
      {"kernel32.dll", "UnregisterWait", Address(&UnregisterWaitHook), &originalUnregisterWait},
      {"kernel32.dll", "UnregisterWaitEx", Address(&UnregisterWaitExHook),
       &originalUnregisterWaitEx},
      {"kernel32.dll", "FlsAlloc", Address(&FlsAllocHook), &originalFlsAlloc},
      {"kernel32.dll", "FlsFree", Address(&FlsFreeHook), &originalFlsFree},
      {"kernel32.dll", "SetConsoleCtrlHandler", Address(&SetConsoleCtrlHandlerHook),
       &originalSetConsoleCtrlHandler},
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
}

}  // namespace hostkit
