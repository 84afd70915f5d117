#include "tools/hostkit/worker/import_hooks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/effect_hooks.h"
#include "tools/hostkit/worker/effect_recorder.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/leftover_hooks.h"
#include "tools/hostkit/worker/lookup_text.h"
#include "tools/hostkit/worker/message_hooks.h"
#include "tools/hostkit/worker/mouse_hooks.h"
#include "tools/hostkit/worker/registration_log.h"
#include "tools/hostkit/worker/safe_text.h"
#include "tools/hostkit/worker/send_attribution.h"

namespace hostkit {
namespace {

// Whom the hooks report to. `log` is null while nothing is recorded; it is set last.
ImportLog* volatile recordingLog = nullptr;
std::atomic<long> keysOfRunningCalls{0};

// The addresses the plug-in's import table held: where each hook passes its calls on.
void* originalFindWindowA = nullptr;
void* originalFindWindowW = nullptr;
void* originalFindWindowExA = nullptr;
void* originalFindWindowExW = nullptr;
void* originalGetForegroundWindow = nullptr;
void* originalKeybdEvent = nullptr;
void* originalSendInput = nullptr;
void* originalCreateThread = nullptr;

template <typename Function>
Function Original(void* address) {
  return reinterpret_cast<Function>(address);
}

LookupText AnsiText(const char* text) {
  if (text == nullptr) return NullText();
  const std::size_t readable = ReadableBytes(text, LookupTextSize);
  const char* end = std::find(text, text + readable, '\0');
  const bool terminated = end != text + readable;
  if (!terminated && readable < LookupTextSize) return UnreadableText();
  return AnsiLookupText({text, end}, terminated);
}

LookupText WideText(const wchar_t* text) {
  if (text == nullptr) return NullText();
  const auto* units = reinterpret_cast<const char16_t*>(text);
  const std::size_t readable = ReadableBytes(text, LookupTextSize * sizeof(char16_t)) / 2;
  const char16_t* end = std::find(units, units + readable, u'\0');
  const bool terminated = end != units + readable;
  if (!terminated && readable < LookupTextSize) return UnreadableText();
  return WideLookupText({units, end}, terminated);
}

// A class name, or an atom in the low word of the pointer (MAKEINTATOM).
template <typename Char>
LookupText ClassText(const Char* windowClass) {
  if (windowClass != nullptr && IS_INTRESOURCE(windowClass)) {
    return AtomText(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(windowClass)));
  }
  if constexpr (sizeof(Char) == 1) {
    return AnsiText(windowClass);
  } else {
    return WideText(windowClass);
  }
}

// The arguments of the lookup recorded last: a plug-in that looks for its window on every call
// passes the same strings each time, and is not read again for each of a sweep's calls.
struct LastLookup {
  std::atomic<std::uintptr_t> finder{0}, windowClass{0}, title{0};
};
LastLookup lastLookup;

// A new log starts empty: its first lookup is recorded whatever came before.
void ForgetLastLookup() {
  lastLookup.finder = 0;
  lastLookup.windowClass = 0;
  lastLookup.title = 0;
}

template <typename Char>
void RecordLookup(WindowFinder finder, const Char* windowClass, const Char* title) {
  ImportLog* log = recordingLog;
  if (log == nullptr) return;
  const auto classValue = reinterpret_cast<std::uintptr_t>(windowClass);
  const auto titleValue = reinterpret_cast<std::uintptr_t>(title);
  if (lastLookup.finder == static_cast<std::uintptr_t>(finder) &&
      lastLookup.windowClass == classValue && lastLookup.title == titleValue) {
    return;
  }
  lastLookup.finder = static_cast<std::uintptr_t>(finder);
  lastLookup.windowClass = classValue;
  lastLookup.title = titleValue;
  const LastErrorKept kept;
  if constexpr (sizeof(Char) == 1) {
    RecordWindowLookup(*log, finder, ClassText(windowClass), AnsiText(title));
  } else {
    RecordWindowLookup(*log, finder, ClassText(windowClass), WideText(title));
  }
}

HWND WINAPI FindWindowAHook(LPCSTR windowClass, LPCSTR title) {
  RecordLookup(WindowFinder::FindWindowA, windowClass, title);
  return Original<decltype(&FindWindowA)>(originalFindWindowA)(windowClass, title);
}

HWND WINAPI FindWindowWHook(LPCWSTR windowClass, LPCWSTR title) {
  RecordLookup(WindowFinder::FindWindowW, windowClass, title);
  return Original<decltype(&FindWindowW)>(originalFindWindowW)(windowClass, title);
}

HWND WINAPI FindWindowExAHook(HWND parent, HWND after, LPCSTR windowClass, LPCSTR title) {
  RecordLookup(WindowFinder::FindWindowExA, windowClass, title);
  return Original<decltype(&FindWindowExA)>(originalFindWindowExA)(parent, after, windowClass,
                                                                   title);
}

HWND WINAPI FindWindowExWHook(HWND parent, HWND after, LPCWSTR windowClass, LPCWSTR title) {
  RecordLookup(WindowFinder::FindWindowExW, windowClass, title);
  return Original<decltype(&FindWindowExW)>(originalFindWindowExW)(parent, after, windowClass,
                                                                   title);
}

HWND WINAPI GetForegroundWindowHook() {
  if (ImportLog* log = recordingLog; log != nullptr) CountForegroundQuery(*log);
  return Original<decltype(&GetForegroundWindow)>(originalGetForegroundWindow)();
}

void RecordKey(ImportLog& log, WORD vk, WORD scanCode, DWORD flags) {
  SentKey key{};
  key.vk = vk;
  key.scanCode = scanCode;
  key.flags = flags;
  key.released = (flags & KEYEVENTF_KEYUP) != 0 ? 1 : 0;
  key.sentAt = GetTickCount();
  Attribute(log, key);
  RecordSentKey(log, key);
  CountSentInput(key.origin, key.serial);
}

VOID WINAPI KeybdEventHook(BYTE vk, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo) {
  if (ImportLog* log = recordingLog; log != nullptr) {
    const LastErrorKept kept;
    RecordKey(*log, vk, scanCode, flags);
  }
  Original<decltype(&keybd_event)>(originalKeybdEvent)(vk, scanCode, flags, extraInfo);
}

constexpr std::size_t MaxRecordedInputs = 1024;

// Keyboard and mouse inputs, only from an array SendInput itself would accept and can be read;
// how many of them are mouse input to be held back.
std::size_t RecordInputs(ImportLog& log, UINT count, const INPUT* inputs, int size) {
  if (inputs == nullptr || size != static_cast<int>(sizeof(INPUT))) return 0;
  const std::size_t wanted = std::min<std::size_t>(count, MaxRecordedInputs);
  const std::size_t readable = ReadableBytes(inputs, wanted * sizeof(INPUT)) / sizeof(INPUT);
  std::size_t heldBack = 0;
  for (std::size_t i = 0; i < readable; ++i) {
    if (inputs[i].type == INPUT_MOUSE) {
      if (RecordMouseInput(inputs[i].mi)) ++heldBack;
      continue;
    }
    if (inputs[i].type != INPUT_KEYBOARD) continue;
    const KEYBDINPUT& keyboard = inputs[i].ki;
    RecordKey(log, keyboard.wVk, keyboard.wScan, keyboard.dwFlags);
  }
  return heldBack;
}

// The inputs less the mouse's, which are held back; the plug-in is told all went in.
UINT SendAllButMouse(UINT count, const INPUT* inputs) {
  std::vector<INPUT> kept;
  for (UINT i = 0; i < count; ++i) {
    if (inputs[i].type != INPUT_MOUSE) kept.push_back(inputs[i]);
  }
  if (!kept.empty()) {
    Original<decltype(&SendInput)>(originalSendInput)(static_cast<UINT>(kept.size()), kept.data(),
                                                      sizeof(INPUT));
  }
  return count;
}

UINT WINAPI SendInputHook(UINT count, LPINPUT inputs, int size) {
  if (ImportLog* log = recordingLog; log != nullptr) {
    std::size_t heldBack = 0;
    {
      const LastErrorKept kept;
      heldBack = RecordInputs(*log, count, inputs, size);
    }
    // Read whole by RecordInputs, so readable here.
    if (heldBack != 0 && count <= MaxRecordedInputs) return SendAllButMouse(count, inputs);
  }
  return Original<decltype(&SendInput)>(originalSendInput)(count, inputs, size);
}

// What a thread started by the plug-in needs before it runs the plug-in's routine.
struct StartRecord {
  void* routine;
  void* parameter;
  long serial;
  bool hasCall;
  worker::Call call;
  bool recorded;  // put on record by the starting thread, before it could run
};

// A record for a thread started now from this thread, or null where its keys are not traced
// to a call: nothing is recorded, the routine is null (left to fail as it would), or the
// starting thread is one the hooks know nothing of.
StartRecord* NewStartRecord(void* routine, void* parameter) {
  ImportLog* log = recordingLog;
  if (log == nullptr || routine == nullptr) return nullptr;
  const LastErrorKept kept;
  long serial = 0;
  if (OnCallingThread()) {
    serial = SerialInCall();
    RecordStartingCall(*log, static_cast<std::int32_t>(serial));
  } else if (ThisThreadOrigin().started) {
    serial = ThisThreadOrigin().serial;
  } else {
    return nullptr;
  }
  const std::optional<worker::Call> cause = CauseOfThisThread();
  auto* record = static_cast<StartRecord*>(HeapAlloc(GetProcessHeap(), 0, sizeof(StartRecord)));
  if (record != nullptr) {
    *record = {routine, parameter, serial, cause.has_value(), cause.value_or(worker::Call{}),
               false};
  }
  return record;
}

void FreeStartRecord(StartRecord* record) {
  const LastErrorKept kept;
  HeapFree(GetProcessHeap(), 0, record);
}

std::optional<worker::Call> StartedBy(const StartRecord& record) {
  if (!record.hasCall) return std::nullopt;
  return record.call;
}

// A thread made suspended, put on record before it runs, and let run unless the plug-in asked
// for it suspended: an unload right after the starting call finds it even before its first
// instruction, and puts it down to that call.
void RecordAndRelease(HANDLE thread, StartRecord& record, DWORD flags) {
  if (const DWORD id = GetThreadId(thread); id != 0) {
    RecordStartedThread(id, record.routine, StartedBy(record));
    record.recorded = true;
  }
  if ((flags & CREATE_SUSPENDED) == 0) ResumeThread(thread);
}

template <typename Routine>
auto RunStarted(void* recordAddress) {
  auto* record = static_cast<StartRecord*>(recordAddress);
  const auto routine = reinterpret_cast<Routine>(record->routine);
  void* const parameter = record->parameter;
  SetThisThreadOrigin({true, record->serial, record->hasCall, record->call});
  if (!record->recorded)
    RecordStartedThread(GetCurrentThreadId(), record->routine, StartedBy(*record));
  HeapFree(GetProcessHeap(), 0, record);
  // As a thread starts without the hook.
  SetLastError(ERROR_SUCCESS);
  return routine(parameter);
}

using BeginThreadExRoutine = unsigned(__stdcall*)(void*);
using BeginThreadRoutine = void(__cdecl*)(void*);
using BeginThreadExFunction = std::uintptr_t(__cdecl*)(void*, unsigned, BeginThreadExRoutine, void*,
                                                       unsigned, unsigned*);
using BeginThreadFunction = std::uintptr_t(__cdecl*)(BeginThreadRoutine, unsigned, void*);

DWORD WINAPI CreatedThreadMain(LPVOID record) {
  return RunStarted<LPTHREAD_START_ROUTINE>(record);
}
unsigned __stdcall BegunThreadExMain(void* record) {
  return RunStarted<BeginThreadExRoutine>(record);
}
void __cdecl BegunThreadMain(void* record) {
  RunStarted<BeginThreadRoutine>(record);
}

HANDLE WINAPI CreateThreadHook(LPSECURITY_ATTRIBUTES security, SIZE_T stackSize,
                               LPTHREAD_START_ROUTINE routine, LPVOID parameter, DWORD flags,
                               LPDWORD threadId) {
  const auto createThread = Original<decltype(&CreateThread)>(originalCreateThread);
  StartRecord* record = NewStartRecord(reinterpret_cast<void*>(routine), parameter);
  if (record == nullptr)
    return createThread(security, stackSize, routine, parameter, flags, threadId);
  HANDLE thread = createThread(security, stackSize, CreatedThreadMain, record,
                               flags | CREATE_SUSPENDED, threadId);
  if (thread == nullptr) {
    FreeStartRecord(record);
  } else {
    RecordAndRelease(thread, *record, flags);
  }
  return thread;
}

// The C runtimes a plug-in may import the thread starters from, each with hooks of its own, as
// each can bind them to another address.
constexpr const char* CrtDlls[] = {"msvcrt.dll", "ucrtbase.dll", "api-ms-win-crt-runtime-*"};
constexpr std::size_t CrtCount = std::size(CrtDlls);
void* originalBeginThreadEx[CrtCount] = {};
void* originalBeginThread[CrtCount] = {};

template <std::size_t Crt>
std::uintptr_t __cdecl BeginThreadExHook(void* security, unsigned stackSize,
                                         BeginThreadExRoutine routine, void* parameter,
                                         unsigned flags, unsigned* threadId) {
  const auto beginThreadEx = Original<BeginThreadExFunction>(originalBeginThreadEx[Crt]);
  StartRecord* record = NewStartRecord(reinterpret_cast<void*>(routine), parameter);
  if (record == nullptr) {
    return beginThreadEx(security, stackSize, routine, parameter, flags, threadId);
  }
  const std::uintptr_t thread = beginThreadEx(security, stackSize, BegunThreadExMain, record,
                                              flags | CREATE_SUSPENDED, threadId);
  if (thread == 0) {
    FreeStartRecord(record);
  } else {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): _beginthreadex gives its handle so.
    RecordAndRelease(reinterpret_cast<HANDLE>(thread), *record, flags);
  }
  return thread;
}

template <std::size_t Crt>
std::uintptr_t __cdecl BeginThreadHook(BeginThreadRoutine routine, unsigned stackSize,
                                       void* parameter) {
  constexpr auto Failed = static_cast<std::uintptr_t>(-1);
  const auto beginThread = Original<BeginThreadFunction>(originalBeginThread[Crt]);
  StartRecord* record = NewStartRecord(reinterpret_cast<void*>(routine), parameter);
  if (record == nullptr) return beginThread(routine, stackSize, parameter);
  const std::uintptr_t thread = beginThread(BegunThreadMain, stackSize, record);
  if (thread == Failed) FreeStartRecord(record);
  return thread;
}

template <typename Function>
void* Address(Function function) {
  return reinterpret_cast<void*>(function);
}

template <std::size_t... Crt>
void AddCrtPatches(std::vector<ImportPatch>& patches, std::index_sequence<Crt...> /*crts*/) {
  (patches.push_back({CrtDlls[Crt], "_beginthreadex", Address(&BeginThreadExHook<Crt>),
                      &originalBeginThreadEx[Crt]}),
   ...);
  (patches.push_back(
       {CrtDlls[Crt], "_beginthread", Address(&BeginThreadHook<Crt>), &originalBeginThread[Crt]}),
   ...);
}

std::vector<ImportPatch> Patches() {
  std::vector<ImportPatch> patches = {
      {"user32.dll", "FindWindowA", Address(&FindWindowAHook), &originalFindWindowA},
      {"user32.dll", "FindWindowW", Address(&FindWindowWHook), &originalFindWindowW},
      {"user32.dll", "FindWindowExA", Address(&FindWindowExAHook), &originalFindWindowExA},
      {"user32.dll", "FindWindowExW", Address(&FindWindowExWHook), &originalFindWindowExW},
      {"user32.dll", "GetForegroundWindow", Address(&GetForegroundWindowHook),
       &originalGetForegroundWindow},
      {"user32.dll", "keybd_event", Address(&KeybdEventHook), &originalKeybdEvent},
      {"user32.dll", "SendInput", Address(&SendInputHook), &originalSendInput},
      {"kernel32.dll", "CreateThread", Address(&CreateThreadHook), &originalCreateThread},
  };
  AddCrtPatches(patches, std::make_index_sequence<CrtCount>());
  AddLeftoverPatches(patches);
  AddMessagePatches(patches);
  AddMousePatches(patches);
  AddEffectPatches(patches);
  return patches;
}

}  // namespace

long KeysOfRunningCalls() {
  return keysOfRunningCalls.load();
}

void CountSentInput(std::uint32_t origin, long serial) {
  // What the calling thread serves right after a call is that call's own (CallingThread).
  const bool earlierCalls = IsDeferredOrigin(origin) && serial != SerialInCall();
  if (!earlierCalls) keysOfRunningCalls.fetch_add(1);
}

PatchOutcome InstallImportHooks(HMODULE plugin, ImportLog* log, const volatile long* serialInCall,
                                DWORD callingThread) {
  ResetImportHooks();
  ClearImportLog(*log);
  ForgetLastLookup();
  SetCallingThread(callingThread, serialInCall);
  RecordMessagesInto(log, plugin);
  RecordEffectsInto(log);
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&recordingLog), log);

  return PatchImports(plugin, Patches());
}

void NoteDeferringCall(long serial) {
  if (ImportLog* log = recordingLog; log != nullptr) {
    RecordStartingCall(*log, static_cast<std::int32_t>(serial));
  }
}

void NoteCallReturned(long serial, DWORD tick) {
  if (ImportLog* log = recordingLog; log != nullptr) {
    RecordStartingCallReturn(*log, static_cast<std::int32_t>(serial), tick);
  }
}

void ResetImportHooks() {
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&recordingLog), nullptr);
  RecordMessagesInto(nullptr, nullptr);
  RecordEffectsInto(nullptr);
  ForgetLastLookup();
}

}  // namespace hostkit
