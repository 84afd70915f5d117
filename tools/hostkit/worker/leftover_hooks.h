#pragma once

// The plug-in's calls that register something with the system or the process that can call it
// back (hooks, timers, window classes and windows, exception handlers, thread-pool callbacks,
// fiber-local slots, console handlers) and those that undo them, seen through its import table
// as the other hooks are: after an unload, what is left of them is found and put down to the call
// that made it. Kept in the worker's own memory.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/worker/iat_patch.h"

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

// What the hooks have seen since the worker started, across loads.
struct Registrations {
  volatile LONG claimed;
  Registered entries[RegistrationCapacity];
  [[nodiscard]] std::size_t count() const;
};

Registrations& RegistrationLog();

// The patches of these hooks, added to the others.
void AddLeftoverPatches(std::vector<ImportPatch>& patches);

// The module the plug-in is now, for the records made from now on.
void SetRegisteringModule(HMODULE module);

// A thread the plug-in started through a hooked call, from the thread itself.
void RecordStartedThread(DWORD threadId, const void* routine);

// The newest record of `kind` with `handle`, if any.
Registered* FindRegistration(Registration kind, std::uintptr_t handle);

}  // namespace hostkit
