#include "tools/hostkit/worker/leftover_threads.h"

#include <tlhelp32.h>
#include <windows.h>

#include <algorithm>
#include <set>
#include <vector>

#include "tools/hostkit/worker/own_progress.h"
#include "tools/hostkit/worker/own_thread.h"
#include "tools/hostkit/worker/registration_log.h"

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

// Threads seen and reported in this worker already, by id.
std::set<DWORD> reportedThreads;
bool stillLoadedReported = false;

using QueryThread = LONG(WINAPI*)(HANDLE, ULONG, PVOID, ULONG, PULONG);

const void* StartAddress(DWORD threadId) {
  static const auto query = reinterpret_cast<QueryThread>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
  if (query == nullptr) return nullptr;
  HANDLE thread = OpenOwnThread(THREAD_QUERY_INFORMATION, threadId);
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
    if (reportedThreads.contains(id) || !OwnThreadRuns(id)) {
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

}  // namespace

void FindLeftoverThreads(const LeftoverRecorder& recorder) {
  std::vector<LiveThread> threads = PluginThreads(recorder.range);
  for (DWORD waited = 0; !threads.empty() && StillMapped(recorder.range) && waited < ThreadGraceMs;
       waited += GracePollMs) {
    Sleep(GracePollMs);
    NoteOwnProgress();
    threads = PluginThreads(recorder.range);
  }
  for (DWORD waited = 0; !threads.empty() && waited < EndingGraceMs; waited += GracePollMs) {
    Sleep(GracePollMs);
    NoteOwnProgress();
    threads = PluginThreads(recorder.range);
  }
  for (const LiveThread& thread : threads) {
    reportedThreads.insert(thread.id);
    recorder.Add(LeftoverKind::Thread, thread.start, CauseOf(thread.record));
  }
  if (StillMapped(recorder.range) && !stillLoadedReported) {
    stillLoadedReported = true;
    recorder.Add(LeftoverKind::StillLoaded, nullptr, std::nullopt,
                 threads.empty() ? "" : "a thread of its own still runs in it");
  }
}

}  // namespace hostkit
