#include "tools/hostkit/worker/leftover_scan.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "tools/hostkit/words/module_place.h"
#include "tools/hostkit/worker/registration_log.h"
#include "tools/strings/hex.h"

namespace hostkit {
namespace {

// How long a thread of the plug-in may take to end after the unload: one that holds the DLL
// loaded while it finishes its work is no leftover. Room for Wine through qemu-user. One whose
// DLL is gone can only be ending (FreeLibraryAndExitThread), or stay for good: it gets a moment,
// long enough for an exit through qemu-user.
constexpr DWORD ThreadGraceMs = 2000;
constexpr DWORD EndingGraceMs = 500;
constexpr DWORD GracePollMs = 50;
// ThreadQuerySetWin32StartAddress: the address a thread was started at.
constexpr ULONG ThreadStartAddressClass = 9;
constexpr std::size_t DetailNames = 3;
constexpr const char* OwnerClass = "PlughostHostWindow";
constexpr const char* OwnerTitle = "Remote Wonder host stand-in";

// Threads seen and reported in this worker already, by id.
std::set<DWORD> reportedThreads;
bool stillLoadedReported = false;
HWND owner = nullptr;

std::string Utf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

std::string Quoted(const std::wstring& text) {
  return "\"" + Utf8(text) + "\"";
}

struct Finder {
  const ModuleRange& range;
  std::int32_t unloadSerial;
  LeftoverReport& report;

  void Add(LeftoverKind kind, const void* address, const std::optional<worker::Call>& cause,
           const std::string& detail = {}) const {
    // One a reload of every series leaves is one finding.
    const bool inside = address != nullptr && range.Contains(address);
    const auto offset =
        inside ? static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - range.base)
               : 0;
    for (std::uint32_t i = 0; i < report.count; ++i) {
      const Leftover& kept = report.items[i];
      if (kept.kind == static_cast<std::uint32_t>(kind) && kept.hasAddress == (inside ? 1 : 0) &&
          kept.offset == offset && detail == kept.detail) {
        return;
      }
    }
    if (report.count >= LeftoverCapacity) {
      ++report.dropped;
      return;
    }
    Leftover& item = report.items[report.count++];
    item = {};
    item.kind = static_cast<std::uint32_t>(kind);
    item.hasAddress = inside ? 1 : 0;
    item.offset = offset;
    if (cause) {
      item.hasCause = 1;
      item.causeFunction = cause->function;
      item.causeCount = std::min(cause->count, LeftoverCauseArguments);
      std::copy_n(cause->arguments, item.causeCount, item.causeArguments);
    }
    item.unloadSerial = unloadSerial;
    std::snprintf(item.detail, sizeof item.detail, "%s", detail.c_str());
  }
};

std::wstring CurrentDirectory() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(std::size(path)), path);
  return {path, std::min<std::size_t>(length, std::size(path))};
}

std::wstring DllDirectory() {
  wchar_t path[MAX_PATH * 2] = {};
  const DWORD length = GetDllDirectoryW(static_cast<DWORD>(std::size(path)), path);
  return {path, std::min<std::size_t>(length, std::size(path))};
}

// NAME=value entries, but the hidden per-drive directories ("=C:=C:\\...").
std::vector<std::wstring> Environment() {
  std::vector<std::wstring> entries;
  wchar_t* block = GetEnvironmentStringsW();
  if (block == nullptr) return entries;
  for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
    if (entry[0] != L'=') entries.emplace_back(entry);
  }
  FreeEnvironmentStringsW(block);
  std::ranges::sort(entries);
  return entries;
}

std::wstring NameOf(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'='));
}

void CompareEnvironment(const ProcessBaseline& baseline, const Finder& finder) {
  const std::vector<std::wstring> now = Environment();
  if (now == baseline.environment) return;
  std::vector<std::wstring> changed;
  std::set<std::wstring> names;
  for (const auto& entry : now) {
    if (!std::ranges::binary_search(baseline.environment, entry)) names.insert(NameOf(entry));
  }
  for (const auto& entry : baseline.environment) {
    if (!std::ranges::binary_search(now, entry)) names.insert(NameOf(entry));
  }
  std::string detail;
  std::size_t listed = 0;
  for (const std::wstring& name : names) {
    if (listed++ == DetailNames) {
      detail += ", ...";
      break;
    }
    detail += (detail.empty() ? "" : ", ") + Utf8(name);
  }
  finder.Add(LeftoverKind::Environment, nullptr, std::nullopt, "the variables " + detail);
  // Back as it was: the new ones gone, the old ones set again.
  for (const auto& entry : now) SetEnvironmentVariableW(NameOf(entry).c_str(), nullptr);
  for (const auto& entry : baseline.environment) {
    const std::size_t equals = entry.find(L'=');
    SetEnvironmentVariableW(entry.substr(0, equals).c_str(), entry.c_str() + equals + 1);
  }
}

void CompareState(const ProcessBaseline& baseline, ScanDepth depth, const Finder& finder) {
  if (const std::wstring directory = CurrentDirectory(); directory != baseline.directory) {
    finder.Add(LeftoverKind::CurrentDirectory, nullptr, std::nullopt,
               "from " + Quoted(baseline.directory) + " to " + Quoted(directory));
    SetCurrentDirectoryW(baseline.directory.c_str());
  }
  CompareEnvironment(baseline, finder);
  if (const LPTOP_LEVEL_EXCEPTION_FILTER filter = SetUnhandledExceptionFilter(baseline.filter);
      filter != baseline.filter) {
    const void* address = reinterpret_cast<const void*>(filter);
    if (finder.range.Contains(address)) {
      finder.Add(LeftoverKind::ExceptionFilter, address, std::nullopt);
    } else {
      finder.Add(LeftoverKind::FilterChanged, nullptr, std::nullopt,
                 "to " + strings::Hex(static_cast<std::uint32_t>(
                             reinterpret_cast<std::uintptr_t>(address))));
    }
  }
  if (const std::wstring directory = DllDirectory(); directory != baseline.dllDirectory) {
    finder.Add(LeftoverKind::DllDirectory, nullptr, std::nullopt,
               "from " + Quoted(baseline.dllDirectory) + " to " + Quoted(directory));
    SetDllDirectoryW(baseline.dllDirectory.empty() ? nullptr : baseline.dllDirectory.c_str());
  }
  if (const LCID locale = GetThreadLocale(); locale != baseline.threadLocale) {
    finder.Add(LeftoverKind::ThreadLocale, nullptr, std::nullopt,
               "from " + strings::Hex(baseline.threadLocale) + " to " + strings::Hex(locale));
    SetThreadLocale(baseline.threadLocale);
  }
  // Each a request to the system (the wineserver under Wine): at the full look only, where they
  // are found all the same, since nothing puts them back in between.
  if (depth == ScanDepth::Quick) return;
  if (const UINT mode = GetErrorMode(); mode != baseline.errorMode) {
    finder.Add(LeftoverKind::ErrorMode, nullptr, std::nullopt,
               "from " + strings::Hex(baseline.errorMode) + " to " + strings::Hex(mode));
    SetErrorMode(baseline.errorMode);
  }
  if (const DWORD priority = GetPriorityClass(GetCurrentProcess());
      priority != baseline.priorityClass) {
    finder.Add(LeftoverKind::PriorityClass, nullptr, std::nullopt,
               "from " + strings::Hex(baseline.priorityClass) + " to " + strings::Hex(priority));
    SetPriorityClass(GetCurrentProcess(), baseline.priorityClass);
  }
  if (const int priority = GetThreadPriority(GetCurrentThread());
      priority != baseline.threadPriority) {
    finder.Add(
        LeftoverKind::ThreadPriority, nullptr, std::nullopt,
        "from " + std::to_string(baseline.threadPriority) + " to " + std::to_string(priority));
    SetThreadPriority(GetCurrentThread(), baseline.threadPriority);
  }
}

bool Alive(DWORD threadId) {
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, threadId);
  if (thread == nullptr) return false;
  const bool alive = WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
  CloseHandle(thread);
  return alive;
}

using QueryThread = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

const void* StartAddress(DWORD threadId) {
  static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  if (query == nullptr) return nullptr;
  HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, threadId);
  if (thread == nullptr) return nullptr;
  void* start = nullptr;
  if (query(thread, ThreadStartAddressClass, &start, sizeof start, nullptr) != 0) start = nullptr;
  CloseHandle(thread);
  return start;
}

// A thread still there from a start in the plug-in, or started through the hooks.
struct LiveThread {
  DWORD id;
  const void* start;
  const Registered* record;
};

std::vector<LiveThread> PluginThreads(const ModuleRange& range) {
  std::vector<LiveThread> threads;
  Registrations& log = RegistrationLog();
  for (std::size_t i = 0; i < log.count(); ++i) {
    Registered& entry = log.entries[i];
    if (entry.published != 1 || entry.removed != 0 || entry.kind != Registration::Thread) continue;
    const auto id = static_cast<DWORD>(entry.handle);
    if (reportedThreads.contains(id) || !Alive(id)) {
      entry.removed = 1;
      continue;
    }
    threads.push_back({id, entry.procedure, &entry});
  }
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != self || entry.th32ThreadID == GetCurrentThreadId() ||
        reportedThreads.contains(entry.th32ThreadID) ||
        std::ranges::any_of(threads,
                            [&](const LiveThread& t) { return t.id == entry.th32ThreadID; })) {
      continue;
    }
    if (const void* start = StartAddress(entry.th32ThreadID); range.Contains(start)) {
      threads.push_back({entry.th32ThreadID, start, nullptr});
    }
  }
  CloseHandle(snapshot);
  return threads;
}

bool StillMapped(const ModuleRange& range) {
  MEMORY_BASIC_INFORMATION region{};
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the module's base, as it was loaded.
  const auto* base = reinterpret_cast<const void*>(range.base);
  return VirtualQuery(base, &region, sizeof region) == sizeof region && region.Type == MEM_IMAGE &&
         region.AllocationBase == base;
}

void FindThreads(const Finder& finder) {
  std::vector<LiveThread> threads = PluginThreads(finder.range);
  for (DWORD waited = 0; !threads.empty() && StillMapped(finder.range) && waited < ThreadGraceMs;
       waited += GracePollMs) {
    Sleep(GracePollMs);
    threads = PluginThreads(finder.range);
  }
  for (DWORD waited = 0; !threads.empty() && waited < EndingGraceMs; waited += GracePollMs) {
    Sleep(GracePollMs);
    threads = PluginThreads(finder.range);
  }
  for (const LiveThread& thread : threads) {
    reportedThreads.insert(thread.id);
    finder.Add(LeftoverKind::Thread, thread.start, CauseOf(thread.record));
  }
  if (StillMapped(finder.range) && !stillLoadedReported) {
    stillLoadedReported = true;
    finder.Add(LeftoverKind::StillLoaded, nullptr, std::nullopt,
               threads.empty() ? "" : "a thread of its own still runs in it");
  }
}

LONG ProcedureOf(HWND window) {
  return IsWindowUnicode(window) ? GetWindowLongW(window, GWL_WNDPROC)
                                 : GetWindowLongA(window, GWL_WNDPROC);
}

const void* AsAddress(LONG value) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window procedure, as GetWindowLong gives it.
  return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(static_cast<ULONG>(value)));
}

// A window of the process whose procedure, or its class's, is in the plug-in: reported, and
// made harmless (its procedure the default one, destroyed where this thread may).
void CheckWindow(HWND window, const Finder& finder) {
  if (!IsWindow(window)) return;
  const void* procedure = AsAddress(ProcedureOf(window));
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a class's procedure, as GetClassLong gives it.
  const auto* classProcedure = reinterpret_cast<const void*>(
      static_cast<std::uintptr_t>(GetClassLongA(window, GCL_WNDPROC)));
  const bool own = finder.range.Contains(procedure);
  if (!own && !finder.range.Contains(classProcedure)) return;
  const void* address = own ? procedure : classProcedure;
  const auto handle = reinterpret_cast<std::uintptr_t>(window);
  const Registered* subclass = FindRegistration(Registration::Subclass, handle);
  const Registered* made = FindRegistration(Registration::Window, handle);
  if (window == owner) {
    finder.Add(LeftoverKind::OwnerSubclassed, address, CauseOf(subclass));
  } else {
    char name[LeftoverDetailSize / 2] = {};
    GetClassNameA(window, name, sizeof name);
    finder.Add(LeftoverKind::Window, address, CauseOf(made != nullptr ? made : subclass),
               "\"" + std::string(name) + "\"");
  }
  SetWindowLongA(window, GWL_WNDPROC,
                 static_cast<LONG>(reinterpret_cast<std::uintptr_t>(&DefWindowProcA)));
  if (window != owner && GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId()) {
    DestroyWindow(window);
  }
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM windows) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process == GetCurrentProcessId()) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): our own vector, passed as an LPARAM.
    reinterpret_cast<std::vector<HWND>*>(windows)->push_back(window);
  }
  return TRUE;
}

std::vector<HWND> ProcessWindows() {
  std::vector<HWND> windows;
  EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND message = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); message != nullptr;
       message = FindWindowExA(HWND_MESSAGE, message, nullptr, nullptr)) {
    CollectWindow(message, reinterpret_cast<LPARAM>(&windows));
  }
  const std::size_t topLevel = windows.size();
  for (std::size_t i = 0; i < topLevel; ++i) {
    EnumChildWindows(windows[i], &CollectWindow, reinterpret_cast<LPARAM>(&windows));
  }
  return windows;
}

// What the hooks saw registered and not undone: each looked up, undone, and reported where it
// was still there.
void FindRegistered(const Finder& finder, ScanDepth depth) {
  Registrations& log = RegistrationLog();
  const ModuleRange& range = finder.range;
  for (std::size_t i = 0; i < log.count(); ++i) {
    Registered& entry = log.entries[i];
    if (entry.published != 1 || entry.removed != 0 || entry.moduleBase != range.base) continue;
    const std::optional<worker::Call> cause = CauseOf(&entry);
    const void* procedure = entry.procedure;
    const bool inside = range.Contains(procedure);
    bool done = true;
    switch (entry.kind) {
      case Registration::Thread:
        done = false;  // the full scan's
        break;
      case Registration::WindowsHook:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle SetWindowsHookEx gave.
        if (UnhookWindowsHookEx(reinterpret_cast<HHOOK>(entry.handle)) && inside) {
          static constexpr const char* Types[] = {"WH_MSGFILTER",
                                                  "WH_JOURNALRECORD",
                                                  "WH_JOURNALPLAYBACK",
                                                  "WH_KEYBOARD",
                                                  "WH_GETMESSAGE",
                                                  "WH_CALLWNDPROC",
                                                  "WH_CBT",
                                                  "WH_SYSMSGFILTER",
                                                  "WH_MOUSE",
                                                  "WH_HARDWARE",
                                                  "WH_DEBUG",
                                                  "WH_SHELL",
                                                  "WH_FOREGROUNDIDLE",
                                                  "WH_CALLWNDPROCRET",
                                                  "WH_KEYBOARD_LL",
                                                  "WH_MOUSE_LL"};
          const auto type = static_cast<int>(entry.extra);
          const std::string name =
              type >= WH_MSGFILTER && type <= WH_MOUSE_LL ? Types[type + 1] : std::to_string(type);
          finder.Add(LeftoverKind::WindowsHook, procedure, cause, name);
        }
        break;
      case Registration::WinEventHook:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle SetWinEventHook gave.
        if (UnhookWinEvent(reinterpret_cast<HWINEVENTHOOK>(entry.handle)) && inside) {
          finder.Add(LeftoverKind::WinEventHook, procedure, cause);
        }
        break;
      case Registration::Timer:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the window SetTimer was given.
        if (KillTimer(reinterpret_cast<HWND>(entry.extra), entry.period) && inside) {
          finder.Add(LeftoverKind::Timer, procedure, cause);
        }
        break;
      case Registration::Window:
      case Registration::Subclass:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the window the plug-in made or changed.
        if (depth == ScanDepth::Quick) CheckWindow(reinterpret_cast<HWND>(entry.handle), finder);
        break;
      case Registration::WindowClass: {
        WNDCLASSEXA windowClass{};
        windowClass.cbSize = sizeof windowClass;
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the instance RegisterClass was given.
        auto* instance = reinterpret_cast<HINSTANCE>(entry.extra);
        const auto* atom = MAKEINTATOM(static_cast<ATOM>(entry.handle));
        if (GetClassInfoExA(instance, atom, &windowClass) &&
            range.Contains(reinterpret_cast<const void*>(windowClass.lpfnWndProc))) {
          finder.Add(LeftoverKind::WindowClass, procedure, cause, entry.name);
          UnregisterClassA(atom, instance);
        }
        break;
      }
      case Registration::VectoredHandler:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle the system gave.
        if (RemoveVectoredExceptionHandler(reinterpret_cast<PVOID>(entry.handle)) != 0 && inside) {
          finder.Add(LeftoverKind::VectoredHandler, procedure, cause);
        }
        break;
      case Registration::VectoredContinueHandler:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle the system gave.
        if (RemoveVectoredContinueHandler(reinterpret_cast<PVOID>(entry.handle)) != 0 && inside) {
          finder.Add(LeftoverKind::VectoredHandler, procedure, cause);
        }
        break;
      case Registration::TimerQueueTimer: {
        // NOLINTBEGIN(performance-no-int-to-ptr): the handles the system gave.
        const BOOL deleted = DeleteTimerQueueTimer(reinterpret_cast<HANDLE>(entry.extra),
                                                   reinterpret_cast<HANDLE>(entry.handle), nullptr);
        // NOLINTEND(performance-no-int-to-ptr)
        if ((deleted || GetLastError() == ERROR_IO_PENDING) && inside && entry.period != 0) {
          finder.Add(LeftoverKind::TimerQueueTimer, procedure, cause);
        }
        break;
      }
      case Registration::Wait: {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the handle the system gave.
        const BOOL unregistered = UnregisterWait(reinterpret_cast<HANDLE>(entry.handle));
        if ((unregistered || GetLastError() == ERROR_IO_PENDING) && inside && entry.extra == 0) {
          finder.Add(LeftoverKind::WaitCallback, procedure, cause);
        }
        break;
      }
      case Registration::FlsSlot:
        // Not freed here: freeing it would call the callback, which is gone.
        if (inside) finder.Add(LeftoverKind::FlsCallback, procedure, cause);
        break;
      case Registration::ConsoleHandler:
        // NOLINTNEXTLINE(performance-no-int-to-ptr): the routine, as it was added.
        if (SetConsoleCtrlHandler(reinterpret_cast<PHANDLER_ROUTINE>(entry.handle), FALSE) &&
            inside) {
          finder.Add(LeftoverKind::ConsoleHandler, procedure, cause);
        }
        break;
    }
    if (done) entry.removed = 1;
  }
}

BOOL CALLBACK CountChild(HWND /*child*/, LPARAM count) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): our own counter, passed as an LPARAM.
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

BOOL CALLBACK CountProperty(HWND /*window*/, LPSTR /*name*/, HANDLE /*data*/, ULONG_PTR count) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): our own counter, passed as an LPARAM.
  ++*reinterpret_cast<std::size_t*>(count);
  return TRUE;
}

}  // namespace

bool ModuleRange::Contains(const void* address) const {
  const auto value = reinterpret_cast<std::uintptr_t>(address);
  return base != 0 && value >= base && value - base < size;
}

ModuleRange RangeOf(HMODULE module) {
  ModuleRange range;
  range.base = reinterpret_cast<std::uintptr_t>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS32*>(
      reinterpret_cast<const char*>(module) + dos->e_lfanew);
  range.size = nt->OptionalHeader.SizeOfImage;
  char path[MAX_PATH] = {};
  GetModuleFileNameA(module, path, MAX_PATH);
  std::snprintf(range.name, sizeof range.name, "%s", FileNameOf(path));
  return range;
}

ProcessBaseline TakeBaseline(LPTOP_LEVEL_EXCEPTION_FILTER filter) {
  ProcessBaseline baseline;
  baseline.directory = CurrentDirectory();
  baseline.environment = Environment();
  baseline.errorMode = GetErrorMode();
  baseline.filter = filter;
  baseline.priorityClass = GetPriorityClass(GetCurrentProcess());
  baseline.dllDirectory = DllDirectory();
  baseline.threadPriority = GetThreadPriority(GetCurrentThread());
  baseline.threadLocale = GetThreadLocale();
  return baseline;
}

void ScanLeftovers(const ModuleRange& range, const ProcessBaseline& baseline, ScanDepth depth,
                   std::int32_t unloadSerial, LeftoverReport& report) {
  std::snprintf(report.module, sizeof report.module, "%s", range.name);
  const Finder finder{range, unloadSerial, report};
  if (depth == ScanDepth::Full) {
    FindThreads(finder);
    for (HWND window : ProcessWindows()) CheckWindow(window, finder);
  } else if (owner != nullptr) {
    CheckWindow(owner, finder);
  }
  FindRegistered(finder, depth);
  CompareState(baseline, depth, finder);
}

void ListKeyboardHooks(const ModuleRange& range, LeftoverReport& report) {
  std::snprintf(report.module, sizeof report.module, "%s", range.name);
  const Finder finder{range, 0, report};
  Registrations& log = RegistrationLog();
  for (std::size_t i = 0; i < log.count(); ++i) {
    const Registered& entry = log.entries[i];
    // Only a low-level hook stands between the keys and plughost's own; a WH_KEYBOARD hook
    // sees the messages of its own threads alone.
    if (entry.published != 1 || entry.removed != 0 || entry.kind != Registration::WindowsHook ||
        entry.extra != WH_KEYBOARD_LL) {
      continue;
    }
    finder.Add(LeftoverKind::WindowsHook, entry.procedure, CauseOf(&entry), "WH_KEYBOARD_LL");
  }
}

HWND OwnerWindow() {
  if (owner != nullptr && IsWindow(owner)) return owner;
  static const ATOM registered = [] {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = &DefWindowProcA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = OwnerClass;
    return RegisterClassA(&windowClass);
  }();
  (void)registered;
  // Not shown: no window closer of plughost's takes it for one the plug-in opened.
  owner = CreateWindowExA(0, OwnerClass, OwnerTitle, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                          GetModuleHandleA(nullptr), nullptr);
  return owner;
}

void DropOwnerWindow() {
  if (owner == nullptr) return;
  if (IsWindow(owner)) {
    SetWindowLongA(owner, GWL_WNDPROC,
                   static_cast<LONG>(reinterpret_cast<std::uintptr_t>(&DefWindowProcA)));
    DestroyWindow(owner);
  }
  owner = nullptr;
}

OwnerState ReadOwner(HWND window) {
  OwnerState state;
  state.exists = window != nullptr && IsWindow(window);
  if (!state.exists) return state;
  state.enabled = IsWindowEnabled(window) != 0;
  state.procedure = GetWindowLongA(window, GWL_WNDPROC);
  char title[256] = {};
  GetWindowTextA(window, title, sizeof title);
  state.title = title;
  EnumChildWindows(window, &CountChild, reinterpret_cast<LPARAM>(&state.children));
  EnumPropsExA(window, &CountProperty, reinterpret_cast<LPARAM>(&state.properties));
  return state;
}

void CompareOwner(HWND window, const OwnerState& before, const ModuleRange& range,
                  const worker::Call& cause, LeftoverReport& report) {
  if (!before.exists) return;
  std::snprintf(report.module, sizeof report.module, "%s", range.name);
  const Finder finder{range, 0, report};
  const OwnerState after = ReadOwner(window);
  if (!after.exists) {
    finder.Add(LeftoverKind::OwnerDestroyed, nullptr, cause);
    owner = nullptr;
    return;
  }
  if (!after.enabled) {
    finder.Add(LeftoverKind::OwnerDisabled, nullptr, cause);
    EnableWindow(window, TRUE);
  }
  if (after.procedure != before.procedure && range.Contains(AsAddress(after.procedure))) {
    finder.Add(LeftoverKind::OwnerSubclassedByCall, AsAddress(after.procedure), cause);
  }
  if (after.children > before.children) {
    const std::size_t left = after.children - before.children;
    finder.Add(LeftoverKind::OwnerChildren, nullptr, cause,
               std::to_string(left) + (left == 1 ? " child window" : " child windows"));
  }
  if (after.properties > before.properties) {
    const std::size_t left = after.properties - before.properties;
    finder.Add(LeftoverKind::OwnerProperties, nullptr, cause,
               std::to_string(left) + (left == 1 ? " window property" : " window properties"));
  }
  if (after.title != before.title) {
    finder.Add(LeftoverKind::OwnerTitle, nullptr, cause, "\"" + after.title + "\"");
    SetWindowTextA(window, before.title.c_str());
  }
}

}  // namespace hostkit
