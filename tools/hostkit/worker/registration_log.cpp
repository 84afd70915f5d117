#include "tools/hostkit/worker/registration_log.h"

#include <algorithm>
#include <cstdio>

#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/own_thread.h"

namespace hostkit {
namespace {

Registrations registrations{};
std::uintptr_t moduleBase = 0;

// `removed` of an entry being written over.
constexpr LONG Reclaiming = 2;

// An entry removed, marked unpublished; null for none.
Registered* Reclaim() {
  for (Registered& entry : registrations.entries) {
    if (entry.published == 1 && InterlockedCompareExchange(&entry.removed, Reclaiming, 1) == 1) {
      InterlockedExchange(&entry.published, 0);
      return &entry;
    }
  }
  return nullptr;
}

// A fresh entry while there is one, then one removed; null when every entry still stands for
// something.
Registered* ClaimEntry() {
  const LONG slot = InterlockedIncrement(&registrations.claimed) - 1;
  if (slot >= 0 && static_cast<std::size_t>(slot) < RegistrationCapacity) {
    return &registrations.entries[slot];
  }
  // The count stays past the capacity: count() clamps it.
  InterlockedExchange(&registrations.claimed, static_cast<LONG>(RegistrationCapacity));
  if (Registered* entry = Reclaim()) return entry;
  // Nothing undoes a thread: one that has ended is marked so here, all at once, since each
  // costs a look at the system.
  for (Registered& entry : registrations.entries) {
    if (entry.published == 1 && entry.kind == Registration::Thread && entry.removed == 0 &&
        !OwnThreadRuns(static_cast<DWORD>(entry.handle))) {
      InterlockedCompareExchange(&entry.removed, 1, 0);
    }
  }
  return Reclaim();
}

// By the order made, not by place: a reclaimed entry low in the record can be the newest.
Registered* Newest(Registration kind, std::uintptr_t handle, bool standingOnly) {
  Registered* newest = nullptr;
  const std::size_t count = registrations.count();
  for (std::size_t i = 0; i < count; ++i) {
    Registered& entry = registrations.entries[i];
    if (entry.published == 1 && entry.kind == kind && entry.handle == handle &&
        (!standingOnly || entry.removed == 0) &&
        (newest == nullptr || entry.order > newest->order)) {
      newest = &entry;
    }
  }
  return newest;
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

void AddRegistration(const NewRegistration& made) {
  const LastErrorKept kept;
  Registered* claimed = ClaimEntry();
  if (claimed == nullptr) {
    LONG64 tally = registrations.unseen;
    for (;;) {
      const auto added = static_cast<LONG64>(
          AddUnseen(static_cast<std::uint64_t>(tally), static_cast<std::uint32_t>(made.kind)));
      const LONG64 was = InterlockedCompareExchange64(&registrations.unseen, added, tally);
      if (was == tally) return;
      tally = was;
    }
  }
  Registered& entry = *claimed;
  entry.kind = made.kind;
  entry.procedure = made.procedure;
  entry.handle = made.handle;
  entry.extra = made.extra;
  entry.period = made.period;
  entry.moduleBase = moduleBase;
  const std::optional<worker::Call> cause =
      made.cause != nullptr ? *made.cause : CauseOfThisThread();
  entry.hasCause = cause.has_value();
  entry.cause = cause.value_or(worker::Call{});
  entry.name[0] = '\0';
  if (made.name != nullptr) {
    std::snprintf(entry.name, sizeof entry.name, "%s", made.name);
  }
  entry.order = InterlockedIncrement(&registrations.lastMade);
  InterlockedExchange(&entry.removed, 0);
  InterlockedExchange(&entry.published, 1);
}

Unseen TakeUnseen() {
  return SplitUnseen(static_cast<std::uint64_t>(InterlockedExchange64(&registrations.unseen, 0)));
}

void MarkRemoved(Registration kind, std::uintptr_t handle) {
  if (Registered* entry = Newest(kind, handle, true)) InterlockedExchange(&entry->removed, 1);
}

void SetRegisteringModule(HMODULE module) {
  moduleBase = reinterpret_cast<std::uintptr_t>(module);
}

void RecordStartedThread(DWORD threadId, const void* routine,
                         const std::optional<worker::Call>& startedBy) {
  NewRegistration made{Registration::Thread, routine, threadId};
  made.cause = &startedBy;
  AddRegistration(made);
}

Registered* FindRegistration(Registration kind, std::uintptr_t handle) {
  return Newest(kind, handle, false);
}

std::optional<worker::Call> CauseOf(const Registered* entry) {
  if (entry == nullptr || !entry->hasCause) return std::nullopt;
  return entry->cause;
}

}  // namespace hostkit
