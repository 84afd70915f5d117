#pragma once

// What a plug-in left behind, as the worker finds it after an unload (or in the owner window a
// call was given): plain data of fixed size, in the reply the worker shares with its supervisor,
// which reads it as untrusted (leftover_reader.h) and words it (leftover_text.h).

#include <cstdint>

namespace hostkit {

inline constexpr std::uint32_t LeftoverCapacity = 16;
inline constexpr std::uint32_t LeftoverDetailSize = 200;
inline constexpr std::uint32_t LeftoverModuleSize = 64;
inline constexpr std::uint32_t LeftoverCauseArguments = 3;

enum class LeftoverKind : std::uint32_t {
  None = 0,
  // What can still run the plug-in's code: the address is the procedure's, in the DLL.
  Thread,
  WindowsHook,  // detail: the hook's type, "WH_KEYBOARD_LL"
  WinEventHook,
  Timer,
  Window,           // detail: its class
  OwnerSubclassed,  // plughost's owner window, still subclassed after the unload
  WindowClass,      // detail: its name
  VectoredHandler,
  ExceptionFilter,  // the unhandled-exception filter, into the DLL
  TimerQueueTimer,
  WaitCallback,
  FlsCallback,
  ConsoleHandler,
  // Process-wide state changed and not restored: detail says from what to what.
  StillLoaded,
  CurrentDirectory,
  Environment,
  ErrorMode,
  FilterChanged,  // the unhandled-exception filter, elsewhere
  PriorityClass,
  DllDirectory,
  ThreadPriority,
  ThreadLocale,
  // What a call did to the owner window it was given, found as it returned.
  OwnerDestroyed,
  OwnerDisabled,
  OwnerSubclassedByCall,
  OwnerChildren,  // detail: how many
  OwnerProperties,
  OwnerTitle,  // detail: the title it was left with
};
inline constexpr std::uint32_t LeftoverKindCount = 29;

struct Leftover {
  std::uint32_t kind;        // a LeftoverKind
  std::uint32_t hasAddress;  // 1: `offset` is where it points in the DLL
  std::uint32_t offset;
  std::uint32_t hasCause;       // 1: the export call that made it is known
  std::uint32_t causeFunction;  // an export's index
  std::uint32_t causeCount;
  std::uint32_t causeArguments[LeftoverCauseArguments];
  // The serial of the reload call whose unload found it; 0 for an unload plughost asked for, or
  // a call's owner window.
  std::int32_t unloadSerial;
  char detail[LeftoverDetailSize];
};

struct LeftoverReport {
  std::uint32_t count;    // those in `items`
  std::uint32_t dropped;  // found and not kept for want of room
  // Registrations the worker's record of them had no room for: what of them is left is not known.
  std::uint32_t unseen;
  std::uint32_t unseenKinds;        // 1 << LeftoverKind of each
  char module[LeftoverModuleSize];  // the DLL's file name
  Leftover items[LeftoverCapacity];
};

}  // namespace hostkit
