#pragma once

// The one block of memory a supervisor and its plug-in worker share: the request the supervisor
// writes before it signals, what the worker is doing at every moment (read by the supervisor's
// watchdog and keyboard hook), the reply, and the account of a fault written just before the
// worker ends. Plain data only: it is mapped into two processes. The plug-in runs in the worker
// and can write over any of it, so the supervisor checks everything it reads here
// (supervisor/worker_reply.h).

#include <cstdint>

#include "tools/hostkit/channel/call_clock.h"
#include "tools/hostkit/channel/call_probe.h"
#include "tools/hostkit/channel/import_log.h"
#include "tools/hostkit/channel/leftover_report.h"

namespace hostkit::worker {

inline constexpr std::uint32_t MaxCalls = 4096;
inline constexpr std::uint32_t MaxArguments = 8;
// The exports a call can name: indexes into PluginExportNames. A loaded plug-in has the first
// RequiredExportCount; the others only where it exports them.
inline constexpr std::uint32_t ExportCount = 6;
inline constexpr std::uint32_t RequiredExportCount = 5;
// Room for a path, as the system's ANSI calls take one.
inline constexpr std::uint32_t PathSize = 260;
inline constexpr std::uint32_t ErrorSize = 1024;
inline constexpr std::uint32_t LocationSize = 160;

// An argument of this value, with a buffer's number (0 to 3) in its low bits, reaches the plug-in
// as the address of one of the worker's scratch buffers, zeroed before the call: a pointer the
// plug-in may write through, and whether it did is seen afterwards. The buffers are the worker's
// own memory, not the channel's.
inline constexpr std::uint32_t ScratchBufferArgument = 0x5C2A0000;
inline constexpr std::uint32_t ScratchBuffers = 4;
inline constexpr std::uint32_t ScratchBufferWords = 1024;

// An argument of this value reaches the plug-in as a window of the worker's own, as the host
// passes its main window to Configure: what the call does to it is seen as it returns.
inline constexpr std::uint32_t OwnerWindowArgument = 0x5C2B0000;

inline constexpr bool IsScratchBufferArgument(std::uint32_t value) {
  return (value & ~std::uint32_t{3}) == ScratchBufferArgument;
}

enum class Command : std::uint32_t { None, Load, Unload, Calls, Sample, Quit };
inline constexpr std::uint32_t CommandCount = 6;

// Which calls end a run of calls early, after them.
namespace StopAt {
inline constexpr std::uint32_t Never = 0;
inline constexpr std::uint32_t Handled = 1;  // one that returns non-zero
inline constexpr std::uint32_t Breach = 2;   // one that breaks the calling convention
inline constexpr std::uint32_t Zero = 4;     // one that returns 0: the end of a list
// One while which keys were sent: a run stops there so that every key of it is a call's to judge.
inline constexpr std::uint32_t SentKeys = 8;
inline constexpr std::uint32_t All = Handled | Breach | Zero | SentKeys;
}  // namespace StopAt

// What the worker's calling thread is doing.
// Serving: the calling thread runs the plug-in's timers and window procedures, between calls.
enum Activity : std::int32_t { Idle, Loading, Unloading, Calling, Serving };
inline constexpr std::int32_t ActivityCount = 5;

// Why a run of calls ended where it did. Zero is none of them, so that a zeroed reply is seen
// for what it is.
enum class RunEnd : std::uint32_t {
  None,
  Completed,    // every call was made
  Stopped,      // the last call made is one `stopAt` names
  LoadFailed,   // the next call is a reload, and the load failed
  NotLoaded,    // nothing was loaded to call
  CutShort,     // the supervisor asked the run to end (its deadline passed)
  NotExported,  // the next call is of an optional export the plug-in lacks: refused
};
inline constexpr std::uint32_t RunEndCount = 7;

// A call of this "function" unloads the plug-in and loads it afresh: a run of calls can play
// many series, each from a fresh load, in one request. The run ends where a load fails.
inline constexpr std::uint32_t ReloadFunction = 0xFFFFFFFF;

struct Call {
  std::uint32_t function;  // an index into PluginExportNames, or ReloadFunction
  std::uint32_t count;
  std::uint32_t arguments[MaxArguments];
};

struct Fault {
  std::uint32_t code;
  std::uint32_t parameterCount;
  std::uint32_t parameters[2];
  std::uint32_t threadId;
  std::int32_t activity;  // of the calling thread when it happened
  std::int32_t serial;    // the call in progress then; 0 when none
  char location[LocationSize];
  // 1 for a thread the plug-in started: `startingCall` started its line of threads.
  std::uint32_t startedBy;
  Call startingCall;
};

struct Request {
  Command command;
  std::uint32_t number;  // counts the supervisor's requests from 1; the reply repeats it
  std::uint32_t callCount;
  std::uint32_t stopAt;      // StopAt bits: which calls end the run early
  std::int32_t firstSerial;  // the serial of calls[0]; the others follow on
  // 1: the look after an Unload is the quick one, as after a reload call (no threads or windows
  // of the process enumerated): for a run of many unloads.
  std::uint32_t quickUnload;
  // 1: the plug-in's messages to windows of other processes than the two, and to every window,
  // are recorded and not delivered (HoldBackMessages).
  std::uint32_t holdBackMessages;
  char path[PathSize];  // for Load
  Call calls[MaxCalls];
};

// What the worker is doing, rewritten as it goes; and the supervisor's one word to it meanwhile.
// Read in this order, and written in the reverse: a reader that sees a request taken sees its
// count of steps, and one that sees a count sees a state at least that new.
struct Live {
  volatile std::uint32_t taken;  // the number of the last request the worker took up
  // Counts the worker's steps (each start and end of an activity) in that request, from 0; at
  // most StepLimit of the request.
  volatile std::uint32_t steps;
  volatile std::int32_t activity;
  // Counts the polls of the worker's own waits in the request (the look for threads of the
  // plug-in still running after an unload), from 0; at most OwnWaitLimit. Progress of
  // plughost's, not the plug-in's: the time limit starts again with each.
  volatile std::uint32_t ownWaits;
  CallClock clock;
  volatile std::uint32_t endRun;  // set by the supervisor: end the run before the next call
};

inline constexpr std::uint32_t OwnWaitLimit = 1024;

// A load is an unload and a load; a reload call the same.
inline constexpr std::uint32_t StepsPerReload = 4;
inline constexpr std::uint32_t StepLimit(std::uint32_t calls) {
  return StepsPerReload * (calls + 1);
}

// The reply, written whole by the worker from its own copy once the request is done.
struct ReplyHeader {
  std::uint32_t number;         // the request's
  std::uint32_t requestDigest;  // RequestDigest of the request as the worker read it
  RunEnd end;                   // for Calls
  std::uint32_t callsDone;
  std::uint32_t scratchWritten;  // 1: some call of the request wrote into a scratch buffer
  std::uint32_t loaded;          // for Load and Calls: 1 when the plug-in is loaded at the end
  char error[ErrorSize];         // for Load
  std::uint32_t handles;         // for Sample
  std::uint32_t handlesCounted;  // 0: `handles` is the highest handle index in use, a stand-in
  std::uint64_t privateBytes;
  // The first error raised while loading or unloading, even one the system's loader swallowed.
  std::uint32_t loaderRaised;
  Fault loaderException;
  // What the plug-in left behind, found at the unloads of the request, and in the owner window
  // its calls were given.
  LeftoverReport leftovers;
  // The keyboard hooks the plug-in has installed now (WH_KEYBOARD_LL, WH_KEYBOARD): they stand
  // between every key and plughost's own hook.
  LeftoverReport keyboardHooks;
  std::uint32_t importsDigest;  // ImportLogDigest of the channel's `imports` as sent with it
  // What the worker has held back since it started (HoldBack): window messages, and each
  // EffectKind's records at its value.
  std::uint32_t messagesHeldBack;
  std::uint32_t effectsHeldBack[EffectKindEnd];
  // 1: the plug-in has given the calling thread something to serve between calls (a timer, a
  // window, a message posted to it, a hook) since it was loaded.
  std::uint32_t servable;
  // 1: the guard words around the worker's own state were written over: the reply is not to be
  // believed.
  std::uint32_t stateOverwritten;
  std::uint32_t digest;  // ReplyDigest of this reply, probes included: written last
};

// Written by the worker's exception filter just before the worker ends itself with FaultExit.
inline constexpr std::uint32_t FaultRecorded = 0xFA017ED;
inline constexpr std::uint32_t FaultExit = 0xDEAD;

// The system's page: the unit of protection.
inline constexpr std::uint32_t PageSize = 4096;

struct Channel {
  Request request;
  ReplyHeader reply;
  volatile std::uint32_t faulted;  // FaultRecorded once `fault` is written
  Fault fault;
  std::uint32_t faultImportsDigest;  // ImportLogDigest of `faultImports`
  CallProbe probes[MaxCalls];        // of the reply: the first callsDone
  // What the plug-in's intercepted imports showed up to the reply, copied with it from the
  // worker's own log; read with ReadImportLog once its digest is checked.
  ImportLog imports;
  // The same up to a fault, as the fault filter copied it: apart from the reply's, which a thread
  // crashing just after the reply went out would otherwise write over as it is read.
  ImportLog faultImports;
  // On pages of its own, last: the worker keeps every page before it read-only while it runs a
  // request, plug-in code and all, and still writes here as each call starts and ends.
  alignas(PageSize) Live live;
};

}  // namespace hostkit::worker
