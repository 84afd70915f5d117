#include "tools/hostkit/worker/leftover_hooks.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <type_traits>

#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/registration_log.h"
#include "tools/hostkit/worker/served_messages.h"

namespace hostkit {
namespace {

// Windows are many where a plug-in opens one a call: they may take no more than this share of
// the records, so that what can call the plug-in back always finds room.
constexpr std::size_t WindowRecordLimit = RegistrationCapacity / 2;
volatile LONG windowRecords = 0;

// A handle or index as the log keys it.
template <typename Handle>
std::uintptr_t Key(Handle handle) {
  if constexpr (std::is_pointer_v<Handle>) {
    return reinterpret_cast<std::uintptr_t>(handle);
  } else {
    return static_cast<std::uintptr_t>(handle);
  }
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

// Each function below notes what one kind of call made or undid, from the call's result
// followed by its arguments, as the system function received them.

void RecordWindowsHook(HHOOK hook, int type, HOOKPROC procedure, HINSTANCE /*module*/,
                       DWORD /*thread*/) {
  if (hook != nullptr) {
    AddRegistration({Registration::WindowsHook, reinterpret_cast<const void*>(procedure), Key(hook),
                     static_cast<std::uintptr_t>(type)});
  }
}

void RecordWinEventHook(HWINEVENTHOOK hook, DWORD /*first*/, DWORD /*last*/, HMODULE /*module*/,
                        WINEVENTPROC procedure, DWORD /*process*/, DWORD /*thread*/,
                        DWORD /*flags*/) {
  if (hook != nullptr) {
    AddRegistration(
        {Registration::WinEventHook, reinterpret_cast<const void*>(procedure), Key(hook)});
  }
}

// An undoing that returns nonzero where it succeeded.
template <Registration Kind, typename Handle, typename Done = BOOL>
void RecordRemoval(Done done, Handle handle) {
  if (done != 0) MarkRemoved(Kind, Key(handle));
}

// A timer is known by its window and id, or by the id alone where it has no window.
std::uintptr_t TimerKey(HWND window, UINT_PTR id) {
  return (reinterpret_cast<std::uintptr_t>(window) * 31) ^ id;
}

void RecordTimer(UINT_PTR made, HWND window, UINT_PTR id, UINT /*elapse*/, TIMERPROC procedure) {
  if (made != 0) NoteTimerSet(window, window != nullptr ? id : made);
  if (made != 0 && procedure != nullptr) {
    const UINT_PTR timer = window != nullptr ? id : made;
    MarkRemoved(Registration::Timer, TimerKey(window, timer));
    AddRegistration({Registration::Timer, reinterpret_cast<const void*>(procedure),
                     TimerKey(window, timer), reinterpret_cast<std::uintptr_t>(window),
                     static_cast<std::uint32_t>(timer)});
  }
}

void RecordKilledTimer(BOOL done, HWND window, UINT_PTR id) {
  if (done) MarkRemoved(Registration::Timer, TimerKey(window, id));
}

// WNDCLASSA, WNDCLASSW, WNDCLASSEXA or WNDCLASSEXW.
template <typename WindowClass>
void RecordClass(ATOM atom, const WindowClass* windowClass) {
  if (atom == 0) return;
  char text[RegisteredNameSize];
  ClassName(windowClass->lpszClassName, text);
  AddRegistration({Registration::WindowClass,
                   reinterpret_cast<const void*>(windowClass->lpfnWndProc), atom,
                   reinterpret_cast<std::uintptr_t>(windowClass->hInstance), 0, text});
}

template <typename Char>
void RecordWindow(HWND window, DWORD /*exStyle*/, const Char* windowClass, const Char* /*title*/,
                  DWORD /*style*/, int /*x*/, int /*y*/, int /*width*/, int /*height*/,
                  HWND /*parent*/, HMENU /*menu*/, HINSTANCE /*instance*/, LPVOID /*parameter*/) {
  if (window != nullptr) NoteWindowMade(window);
  if (window == nullptr ||
      InterlockedIncrement(&windowRecords) > static_cast<LONG>(WindowRecordLimit)) {
    return;
  }
  char text[RegisteredNameSize];
  ClassName(windowClass, text);
  AddRegistration({Registration::Window, nullptr, Key(window), 0, 0, text});
}

void RecordSubclass(LONG previous, HWND window, int index, LONG value) {
  if (index == GWL_WNDPROC && previous != 0) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): a window procedure, as SetWindowLong takes it.
    const auto* procedure = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(value));
    AddRegistration({Registration::Subclass, procedure, Key(window)});
  }
}

// A modeless dialog: its window is made by the system, not through the plug-in's imports.
template <typename Template, typename Parameter>
void RecordDialog(HWND dialog, HINSTANCE /*instance*/, Template /*resource*/, HWND /*owner*/,
                  DLGPROC /*procedure*/, Parameter /*parameter*/) {
  if (dialog != nullptr) NoteWindowMade(dialog);
}

template <Registration Kind>
void RecordVectoredHandler(PVOID added, ULONG /*first*/, PVECTORED_EXCEPTION_HANDLER handler) {
  if (added != nullptr) {
    AddRegistration({Kind, reinterpret_cast<const void*>(handler), Key(added)});
  }
}

void RecordTimerQueueTimer(BOOL made, PHANDLE timer, HANDLE queue, WAITORTIMERCALLBACK callback,
                           PVOID /*parameter*/, DWORD /*due*/, DWORD period, ULONG /*flags*/) {
  if (made && timer != nullptr) {
    AddRegistration({Registration::TimerQueueTimer, reinterpret_cast<const void*>(callback),
                     Key(*timer), Key(queue), period});
  }
}

// A callback still running is no failure to delete.
bool DoneOrPending(BOOL done) {
  return done || GetLastError() == ERROR_IO_PENDING;
}

void RecordDeletedTimerQueueTimer(BOOL done, HANDLE /*queue*/, HANDLE timer,
                                  HANDLE /*completion*/) {
  if (DoneOrPending(done)) MarkRemoved(Registration::TimerQueueTimer, Key(timer));
}

// Deleting a queue deletes its timers.
void RemoveQueue(HANDLE queue) {
  Registrations& registrations = RegistrationLog();
  const std::size_t count = registrations.count();
  for (std::size_t i = 0; i < count; ++i) {
    Registered& entry = registrations.entries[i];
    if (entry.published == 1 && entry.kind == Registration::TimerQueueTimer &&
        entry.extra == Key(queue)) {
      InterlockedExchange(&entry.removed, 1);
    }
  }
}

void RecordDeletedTimerQueueEx(BOOL done, HANDLE queue, HANDLE /*completion*/) {
  if (DoneOrPending(done)) RemoveQueue(queue);
}

void RecordDeletedTimerQueue(BOOL done, HANDLE queue) {
  if (done) RemoveQueue(queue);
}

void RecordWait(BOOL made, PHANDLE wait, HANDLE /*object*/, WAITORTIMERCALLBACK callback,
                PVOID /*context*/, ULONG /*milliseconds*/, ULONG flags) {
  if (made && wait != nullptr) {
    AddRegistration({Registration::Wait, reinterpret_cast<const void*>(callback), Key(*wait),
                     (flags & WT_EXECUTEONLYONCE) != 0 ? 1u : 0u});
  }
}

void RecordUnregisteredWait(BOOL done, HANDLE wait) {
  if (DoneOrPending(done)) MarkRemoved(Registration::Wait, Key(wait));
}

void RecordUnregisteredWaitEx(BOOL done, HANDLE wait, HANDLE /*completion*/) {
  RecordUnregisteredWait(done, wait);
}

void RecordFlsSlot(DWORD index, PFLS_CALLBACK_FUNCTION callback) {
  if (index != FLS_OUT_OF_INDEXES && callback != nullptr) {
    AddRegistration({Registration::FlsSlot, reinterpret_cast<const void*>(callback), index});
  }
}

void RecordConsoleHandler(BOOL done, PHANDLER_ROUTINE routine, BOOL add) {
  if (done && routine != nullptr) {
    if (add) {
      AddRegistration(
          {Registration::ConsoleHandler, reinterpret_cast<const void*>(routine), Key(routine)});
    } else {
      MarkRemoved(Registration::ConsoleHandler, Key(routine));
    }
  }
}

// A system function's name as a template argument: every hooked function gets a hook, and so an
// original address, of its own, though two have one type and one record function (SetWindowLongA
// and SetWindowLongW).
template <std::size_t Size>
struct FunctionName {
  // Not explicit: written as a string literal in the table.
  constexpr FunctionName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
  char text[Size] = {};
};

// The one hook for every function of the table: it calls on to the address the plug-in's import
// table held, unchanged, and has `Record` note what the call made or undid.
template <typename Function, auto Record, FunctionName Name>
struct LeftoverHook;

template <typename Result, typename... Arguments, auto Record, FunctionName Name>
struct LeftoverHook<Result(WINAPI*)(Arguments...), Record, Name> {
  static_assert(std::is_same_v<decltype(Record), void (*)(Result, Arguments...)>,
                "a record function takes the result and the arguments, of their own types");

  static inline void* original = nullptr;

  static Result WINAPI Call(Arguments... arguments) {
    const auto function = reinterpret_cast<Result(WINAPI*)(Arguments...)>(original);
    const Result result = function(arguments...);
    Record(result, arguments...);
    return result;
  }
};

// Held back, a hook for every thread of a kind the system runs in each hooked thread's own
// process, which loads the DLL into every GUI program of the desktop and plughost's own, is set
// for the calling thread alone; low-level and journal hooks run in the setter's thread anyway.
template <FunctionName Name>
struct WindowsHookSetter {
  static inline void* original = nullptr;

  static HHOOK WINAPI Call(int type, HOOKPROC procedure, HINSTANCE module, DWORD thread) {
    const bool runsInSetter = type == WH_KEYBOARD_LL || type == WH_MOUSE_LL ||
                              type == WH_JOURNALRECORD || type == WH_JOURNALPLAYBACK;
    if (thread == 0 && !runsInSetter && HoldingBack()) thread = GetCurrentThreadId();
    const auto function = reinterpret_cast<decltype(&SetWindowsHookExA)>(original);
    HHOOK hook = function(type, procedure, module, thread);
    RecordWindowsHook(hook, type, procedure, module, thread);
    if (hook != nullptr) NoteHookSet(thread);
    return hook;
  }
};

template <FunctionName Name>
ImportPatch HookSetterRow() {
  using Hook = WindowsHookSetter<Name>;
  return {"user32.dll", Name.text, reinterpret_cast<void*>(&Hook::Call), &Hook::original};
}

template <typename Function, auto Record, FunctionName Name>
ImportPatch Row(const char* dll) {
  using Hook = LeftoverHook<Function, Record, Name>;
  return {dll, Name.text, reinterpret_cast<void*>(&Hook::Call), &Hook::original};
}

}  // namespace

void AddLeftoverPatches(std::vector<ImportPatch>& patches) {
  using enum Registration;
  const ImportPatch added[] = {
      HookSetterRow<"SetWindowsHookExA">(),
      HookSetterRow<"SetWindowsHookExW">(),
      Row<decltype(&UnhookWindowsHookEx), &RecordRemoval<WindowsHook, HHOOK>,
          "UnhookWindowsHookEx">("user32.dll"),
      Row<decltype(&SetWinEventHook), &RecordWinEventHook, "SetWinEventHook">("user32.dll"),
      Row<decltype(&UnhookWinEvent), &RecordRemoval<WinEventHook, HWINEVENTHOOK>, "UnhookWinEvent">(
          "user32.dll"),
      Row<decltype(&SetTimer), &RecordTimer, "SetTimer">("user32.dll"),
      Row<decltype(&KillTimer), &RecordKilledTimer, "KillTimer">("user32.dll"),
      Row<decltype(&RegisterClassA), &RecordClass<WNDCLASSA>, "RegisterClassA">("user32.dll"),
      Row<decltype(&RegisterClassW), &RecordClass<WNDCLASSW>, "RegisterClassW">("user32.dll"),
      Row<decltype(&RegisterClassExA), &RecordClass<WNDCLASSEXA>, "RegisterClassExA">("user32.dll"),
      Row<decltype(&RegisterClassExW), &RecordClass<WNDCLASSEXW>, "RegisterClassExW">("user32.dll"),
      Row<decltype(&CreateWindowExA), &RecordWindow<char>, "CreateWindowExA">("user32.dll"),
      Row<decltype(&CreateWindowExW), &RecordWindow<wchar_t>, "CreateWindowExW">("user32.dll"),
      Row<decltype(&CreateDialogParamA), &RecordDialog<LPCSTR, LPARAM>, "CreateDialogParamA">(
          "user32.dll"),
      Row<decltype(&CreateDialogParamW), &RecordDialog<LPCWSTR, LPARAM>, "CreateDialogParamW">(
          "user32.dll"),
      Row<decltype(&CreateDialogIndirectParamA), &RecordDialog<LPCDLGTEMPLATEA, LPARAM>,
          "CreateDialogIndirectParamA">("user32.dll"),
      Row<decltype(&CreateDialogIndirectParamW), &RecordDialog<LPCDLGTEMPLATEW, LPARAM>,
          "CreateDialogIndirectParamW">("user32.dll"),
      Row<decltype(&SetWindowLongA), &RecordSubclass, "SetWindowLongA">("user32.dll"),
      Row<decltype(&SetWindowLongW), &RecordSubclass, "SetWindowLongW">("user32.dll"),
      Row<decltype(&AddVectoredExceptionHandler), &RecordVectoredHandler<VectoredHandler>,
          "AddVectoredExceptionHandler">("kernel32.dll"),
      Row<decltype(&RemoveVectoredExceptionHandler), &RecordRemoval<VectoredHandler, PVOID, ULONG>,
          "RemoveVectoredExceptionHandler">("kernel32.dll"),
      Row<decltype(&AddVectoredContinueHandler), &RecordVectoredHandler<VectoredContinueHandler>,
          "AddVectoredContinueHandler">("kernel32.dll"),
      Row<decltype(&RemoveVectoredContinueHandler),
          &RecordRemoval<VectoredContinueHandler, PVOID, ULONG>, "RemoveVectoredContinueHandler">(
          "kernel32.dll"),
      Row<decltype(&CreateTimerQueueTimer), &RecordTimerQueueTimer, "CreateTimerQueueTimer">(
          "kernel32.dll"),
      Row<decltype(&DeleteTimerQueueTimer), &RecordDeletedTimerQueueTimer, "DeleteTimerQueueTimer">(
          "kernel32.dll"),
      Row<decltype(&DeleteTimerQueueEx), &RecordDeletedTimerQueueEx, "DeleteTimerQueueEx">(
          "kernel32.dll"),
      Row<decltype(&DeleteTimerQueue), &RecordDeletedTimerQueue, "DeleteTimerQueue">(
          "kernel32.dll"),
      Row<decltype(&RegisterWaitForSingleObject), &RecordWait, "RegisterWaitForSingleObject">(
          "kernel32.dll"),
      Row<decltype(&UnregisterWait), &RecordUnregisteredWait, "UnregisterWait">("kernel32.dll"),
      Row<decltype(&UnregisterWaitEx), &RecordUnregisteredWaitEx, "UnregisterWaitEx">(
          "kernel32.dll"),
      Row<decltype(&FlsAlloc), &RecordFlsSlot, "FlsAlloc">("kernel32.dll"),
      Row<decltype(&FlsFree), &RecordRemoval<FlsSlot, DWORD>, "FlsFree">("kernel32.dll"),
      Row<decltype(&SetConsoleCtrlHandler), &RecordConsoleHandler, "SetConsoleCtrlHandler">(
          "kernel32.dll"),
  };
  patches.insert(patches.end(), std::begin(added), std::end(added));
}

}  // namespace hostkit
