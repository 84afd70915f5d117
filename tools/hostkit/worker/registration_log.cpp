#include "tools/hostkit/worker/registration_log.h"

#include <algorithm>
#include <cstdio>

#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/last_error_kept.h"

namespace hostkit {
namespace {

Registrations registrations{};
std::uintptr_t moduleBase = 0;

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
  const LONG slot = InterlockedIncrement(&registrations.claimed) - 1;
  if (slot < 0 || static_cast<std::size_t>(slot) >= RegistrationCapacity) return;
  Registered& entry = registrations.entries[slot];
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
  entry.removed = 0;
  InterlockedExchange(&entry.published, 1);
}

void MarkRemoved(Registration kind, std::uintptr_t handle) {
  if (Registered* entry = FindRegistration(kind, handle)) InterlockedExchange(&entry->removed, 1);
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
  for (std::size_t i = registrations.count(); i-- > 0;) {
    Registered& entry = registrations.entries[i];
    if (entry.published == 1 && entry.kind == kind && entry.handle == handle) return &entry;
  }
  return nullptr;
}

std::optional<worker::Call> CauseOf(const Registered* entry) {
  if (entry == nullptr || !entry->hasCause) return std::nullopt;
  return entry->cause;
}

}  // namespace hostkit
