#pragma once

// What the plug-in registered with the system or the process that can call it back, and what
// it undid, as the hooks saw it: after an unload, what is left of it is found and put down to
// the call that made it. Kept in the worker's own memory.

#include <windows.h>

#include <cstdint>
#include <optional>

#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/worker/unseen_tally.h"

namespace hostkit {

enum class Registration : std::uint32_t {
  Thread,       // handle: the thread's id
  WindowsHook,  // handle: the HHOOK; extra: its type
  WinEventHook,
  Timer,        // handle: the window; extra: the timer's id
  WindowClass,  // handle: the atom; extra: the instance
  Window,       // handle: the window; procedure: none
  Subclass,     // handle: the window
  VectoredHandler,
  VectoredContinueHandler,
  TimerQueueTimer,  // handle: the timer; extra: the queue; period: 0 for one that fires once
  Wait,             // extra: 1 for one that runs once
  FlsSlot,          // handle: the index
  ConsoleHandler,   // handle: the routine
};

inline constexpr std::size_t RegistrationCapacity = 256;
inline constexpr std::size_t RegisteredNameSize = 64;

struct Registered {
  volatile LONG published;  // 1 once written
  volatile LONG removed;    // 1 once undone, or found and dealt with
  LONG order;               // of the registrations made: a reused entry is no older
  Registration kind;
  const void* procedure;
  std::uintptr_t handle;
  std::uintptr_t extra;
  std::uint32_t period;
  std::uintptr_t moduleBase;  // of the plug-in when it was made
  bool hasCause;
  worker::Call cause;
  char name[RegisteredNameSize];  // a class's, or a window's class
};

// What the hooks have seen since the worker started, across loads. Once every entry has been
// claimed, one removed is written over; a registration that finds none is counted as unseen.
struct Registrations {
  volatile LONG claimed;
  Registered entries[RegistrationCapacity];
  volatile LONG lastMade;
  alignas(8) volatile LONG64 unseen;  // AddUnseen's tally
  [[nodiscard]] std::size_t count() const;
};

Registrations& RegistrationLog();

// A registration as a hook sees it made; the module and the cause are added to it.
struct NewRegistration {
  Registration kind;
  const void* procedure = nullptr;
  std::uintptr_t handle = 0;
  std::uintptr_t extra = 0;
  std::uint32_t period = 0;
  const char* name = nullptr;
  // The call it is put down to, where the caller knows it better than this thread does.
  const std::optional<worker::Call>* cause = nullptr;
};

// From any thread; leaves GetLastError as it was.
void AddRegistration(const NewRegistration& made);

// Marks the newest record of `kind` with `handle` that still stands undone.
void MarkRemoved(Registration kind, std::uintptr_t handle);

// The module the plug-in is now, for the records made from now on.
void SetRegisteringModule(HMODULE module);

// A thread the plug-in started through a hooked call, put down to the call that started it.
void RecordStartedThread(DWORD threadId, const void* routine,
                         const std::optional<worker::Call>& startedBy);

// The newest record of `kind` with `handle`, if any.
Registered* FindRegistration(Registration kind, std::uintptr_t handle);

// The registrations not recorded for want of room since this was last asked; taken.
Unseen TakeUnseen();

// The call that made `entry`, where one is known.
std::optional<worker::Call> CauseOf(const Registered* entry);

}  // namespace hostkit
