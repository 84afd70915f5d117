#include "tools/hostkit/worker/plugin_worker.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include "tools/hostkit/channel/channel_rules.h"
#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/call_message_tally.h"
#include "tools/hostkit/worker/call_stopwatch.h"
#include "tools/hostkit/worker/cdecl_probe.h"
#include "tools/hostkit/worker/code_location.h"
#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/import_hooks.h"
#include "tools/hostkit/worker/leftover_scan.h"
#include "tools/hostkit/worker/message_hooks.h"
#include "tools/hostkit/worker/module_range.h"
#include "tools/hostkit/worker/own_progress.h"
#include "tools/hostkit/worker/owner_window.h"
#include "tools/hostkit/worker/plugin_library.h"
#include "tools/hostkit/worker/process_state.h"
#include "tools/hostkit/worker/registration_log.h"
#include "tools/hostkit/worker/resource_sample.h"
#include "tools/hostkit/worker/scan_depth.h"
#include "tools/hostkit/worker/served_messages.h"
#include "tools/hostkit/worker/supervisor_link.h"

namespace hostkit {
namespace {

using worker::Channel;

static_assert(std::size(PluginExportNames) == worker::ExportCount);
static_assert(RequiredExportCount == worker::RequiredExportCount);

// The plug-in can write into the channel, from its threads between calls at least: what the
// worker goes by is kept here, in memory of its own, and only copied into the channel.
Channel* channel = nullptr;
DWORD callingThread = 0;
volatile LONG activity = worker::Idle;
volatile LONG serialInCall = 0;
// What the reply is made of, between two guard words: a plug-in that writes over it wholesale is
// seen as the reply goes out. The import log is written by the plug-in's intercepted imports
// from any of its threads, at any time; copied out through `importsSent`, one moment's copy, so
// that its digest is of what the channel gets.
constexpr std::uint32_t GuardWord = 0x6A3D5C71;
struct OwnState {
  std::uint32_t head = GuardWord;
  worker::Request request;
  worker::ReplyHeader reply;
  CallProbe probes[worker::MaxCalls];
  ImportLog imports;
  ImportLog importsSent;
  std::uint32_t tail = GuardWord;
};
OwnState own;
std::uint32_t scratch[worker::ScratchBuffers][worker::ScratchBufferWords];
bool loaderRaised = false;
worker::Fault loaderException;
// The process as it was before the plug-in was loaded, and where the plug-in is loaded.
ProcessBaseline baseline;
ModuleRange loadedRange;

// Every page but the live state's is read-only while a request runs, so that a wild write of
// the plug-in's faults instead of corrupting what the supervisor reads; the worker's own
// bookkeeping meanwhile goes to its own memory. Once per request, not per call: a change of
// protection costs more than many a call. The fault filter takes the lock for good, so that the
// channel stays writable while it writes its account.
CRITICAL_SECTION protectionLock;

void SetChannelProtection(DWORD protection) {
  DWORD previous = 0;
  VirtualProtect(channel, offsetof(Channel, live), protection, &previous);
}

void ProtectChannel(DWORD protection) {
  EnterCriticalSection(&protectionLock);
  SetChannelProtection(protection);
  LeaveCriticalSection(&protectionLock);
}

// Under the lock, with the channel writable.
std::uint32_t CopyImports(ImportLog& to) {
  std::memcpy(&own.importsSent, &own.imports, sizeof own.imports);
  const std::uint32_t digest = worker::ImportLogDigest(own.importsSent);
  std::memcpy(&to, &own.importsSent, sizeof own.importsSent);
  return digest;
}

void Record(const EXCEPTION_RECORD& record, worker::Fault& fault) {
  fault.code = record.ExceptionCode;
  fault.parameterCount = record.NumberParameters;
  for (DWORD i = 0; i < 2 && i < record.NumberParameters; ++i) {
    fault.parameters[i] = static_cast<std::uint32_t>(record.ExceptionInformation[i]);
  }
  fault.threadId = GetCurrentThreadId();
  const bool onCallingThread = fault.threadId == callingThread;
  fault.activity = onCallingThread ? static_cast<std::int32_t>(activity) : worker::Idle;
  fault.serial = onCallingThread ? serialInCall : 0;
  if (const ThreadOrigin& origin = ThisThreadOrigin();
      !onCallingThread && origin.started && origin.hasCall) {
    fault.startedBy = 1;
    fault.startingCall = origin.call;
  }
  DescribeCodeAddress(record.ExceptionAddress, fault.location, sizeof fault.location, &loadedRange);
}

// As little as possible here: this may be the last of an overflowed stack.
LONG WINAPI OnFault(EXCEPTION_POINTERS* pointers) {
  static LONG reported = 0;
  // A second thread that faults waits: the first is still writing the account of its fault.
  if (InterlockedExchange(&reported, 1) != 0) {
    for (;;) Sleep(INFINITE);
  }
  EnterCriticalSection(&protectionLock);
  SetChannelProtection(PAGE_READWRITE);
  worker::Fault fault{};
  Record(*pointers->ExceptionRecord, fault);
  channel->fault = fault;
  // What the plug-in looked for and sent up to here would be lost with the worker.
  channel->faultImportsDigest = CopyImports(channel->faultImports);
  __atomic_store_n(&channel->faulted, worker::FaultRecorded, __ATOMIC_SEQ_CST);
  // Not ExitProcess: it would run the plug-in's DllMain again.
  TerminateProcess(GetCurrentProcess(), worker::FaultExit);
  return EXCEPTION_CONTINUE_SEARCH;
}

// Sees a fault before the loader's own handler can swallow it.
LONG WINAPI OnLoaderException(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
  if (IsHardwareFault(record.ExceptionCode) && !loaderRaised &&
      GetCurrentThreadId() == callingThread) {
    Record(record, loaderException);
    loaderRaised = true;
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

template <typename Field>
void Publish(volatile Field& field, Field value) {
  __atomic_store_n(&field, value, __ATOMIC_SEQ_CST);
}

std::uint32_t steps = 0;
std::uint32_t ownWaits = 0;
// The call clock as last written, and its count of writes: the worker's own, copied out whole.
ClockTime clockTime;
std::uint32_t clockWrites = 0;

void PublishClock() {
  WriteClock(channel->live.clock, clockWrites, clockTime);
}

// The state first, then the step that announces it.
void Step(worker::Activity now) {
  InterlockedExchange(&activity, now);
  Publish(channel->live.activity, static_cast<std::int32_t>(now));
  Publish(channel->live.steps, ++steps);
}

}  // namespace

void NoteOwnProgress() {
  if (ownWaits < worker::OwnWaitLimit) Publish(channel->live.ownWaits, ++ownWaits);
}

namespace {

void Begin(worker::Activity now) {
  Step(now);
}

void End() {
  Step(worker::Idle);
}

template <typename Work>
void UnderLoader(worker::Activity now, Work work) {
  loaderRaised = false;
  PVOID handler = AddVectoredExceptionHandler(1, &OnLoaderException);
  Begin(now);
  work();
  End();
  RemoveVectoredExceptionHandler(handler);
}

// Not a step: the requests' counts of steps stay as they are, whatever the plug-in serves.
void Serve(long afterCall = 0) {
  InterlockedExchange(&activity, worker::Serving);
  Publish(channel->live.activity, static_cast<std::int32_t>(worker::Serving));
  ServeMessages(afterCall);
  InterlockedExchange(&activity, worker::Idle);
  Publish(channel->live.activity, static_cast<std::int32_t>(worker::Idle));
}

bool Written(const std::uint32_t (&buffer)[worker::ScratchBufferWords]) {
  return std::ranges::any_of(buffer, [](std::uint32_t word) { return word != 0; });
}

// Every unload is followed by a look for what the plug-in left behind. `unloadSerial`: the
// reload call that unloads it, or 0.
void Unload(std::optional<PluginLibrary>& plugin, ScanDepth depth = ScanDepth::Full,
            std::int32_t unloadSerial = 0) {
  if (!plugin) return;
  ResetImportHooks();
  ForgetServed();
  UnderLoader(worker::Unloading, [&] { plugin.reset(); });
  ScanLeftovers(loadedRange, baseline, depth, unloadSerial, own.reply.leftovers);
  DropOwnerWindow();
}

void Load(std::optional<PluginLibrary>& plugin, ScanDepth depth = ScanDepth::Full,
          std::int32_t unloadSerial = 0) {
  std::string error;
  Unload(plugin, depth, unloadSerial);
  // Once: each look after an unload puts the process back as it was.
  static const bool taken = [] {
    baseline = TakeBaseline(&OnFault);
    return true;
  }();
  (void)taken;
  UnderLoader(worker::Loading, [&] { plugin = PluginLibrary::Load(own.request.path, error); });
  std::snprintf(own.reply.error, sizeof own.reply.error, "%s", error.c_str());
  // Its windows and keys are seen from its first call on; its DllMain has run unseen.
  if (plugin) {
    loadedRange = RangeOf(plugin->module());
    SetRegisteringModule(plugin->module());
    InstallImportHooks(plugin->module(), &own.imports, &serialInCall, callingThread);
  }
}

worker::RunEnd RunCalls(std::optional<PluginLibrary>& plugin) {
  for (std::uint32_t i = 0; i < own.request.callCount; ++i) {
    if (__atomic_load_n(&channel->live.endRun, __ATOMIC_SEQ_CST) != 0) {
      return worker::RunEnd::CutShort;
    }
    worker::Call call = own.request.calls[i];
    const LONG serial = own.request.firstSerial + static_cast<LONG>(i);
    if (call.function == worker::ReloadFunction) {
      Load(plugin, ScanDepth::Quick, serial);
      if (!plugin) return worker::RunEnd::LoadFailed;
      own.probes[i] = {};
      own.reply.callsDone = i + 1;
      continue;
    }
    if (!plugin) return worker::RunEnd::NotLoaded;
    const void* address = plugin->exports().Address(call.function);
    if (address == nullptr) return worker::RunEnd::NotExported;
    bool scratchGiven = false;
    HWND owner = nullptr;
    for (std::uint32_t a = 0; a < call.count; ++a) {
      if (call.arguments[a] == worker::OwnerWindowArgument) {
        owner = OwnerWindow();
        call.arguments[a] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner));
        continue;
      }
      if (!worker::IsScratchBufferArgument(call.arguments[a])) continue;
      auto& buffer = scratch[call.arguments[a] & 3];
      std::memset(buffer, 0, sizeof buffer);
      call.arguments[a] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(buffer));
      scratchGiven = true;
    }
    const OwnerState ownerBefore = owner != nullptr ? ReadOwner(owner) : OwnerState{};
    CallProbe& probe = own.probes[i];
    probe = {};
    NoteCallStarting(call);
    InterlockedExchange(&serialInCall, serial);
    clockTime.serialInCall = serial;
    PublishClock();
    Begin(worker::Calling);
    CallMessages messages{};
    SetCallTally(&messages);
    const long keysBefore = KeysOfRunningCalls();
    const std::uint32_t notesBefore = NotesMade();
    const LARGE_INTEGER callStart = PerformanceCounterNow();
    ProbeCdeclCall(address, call.arguments, call.count, &probe);
    probe.ownTime = OwnTimeSince(callStart);
    SetCallTally(nullptr);
    probe.messages = messages;
    probe.keysLogged = static_cast<std::uint32_t>(KeysOfRunningCalls() - keysBefore);
    // The call over and what returned last in one write, so that a key coming in between is
    // never put down to the call before.
    const DWORD returnedAt = GetTickCount();
    NoteCallReturned(serial, returnedAt);
    clockTime = {0, serial, returnedAt};
    PublishClock();
    End();
    InterlockedExchange(&serialInCall, 0);
    if (owner != nullptr) CompareOwner(owner, ownerBefore, loadedRange, call, own.reply.leftovers);
    own.reply.callsDone = i + 1;
    // Between events, as the host's thread serves its messages: only where the plug-in gave it
    // something to serve, so that a sweep of a plug-in with none costs nothing more.
    if (ServingDue(notesBefore)) {
      Serve(serial);
      probe.keysLogged = static_cast<std::uint32_t>(KeysOfRunningCalls() - keysBefore);
    }
    if (scratchGiven) {
      for (const auto& buffer : scratch) {
        if (Written(buffer)) own.reply.scratchWritten = 1;
      }
    }
    if (worker::StopsRun(own.request.stopAt, probe)) return worker::RunEnd::Stopped;
  }
  return worker::RunEnd::Completed;
}

// The request into the worker's own memory, once: a thread of the plug-in may change the
// channel's copy at any time.
void TakeRequest() {
  std::memcpy(&own.request, &channel->request, offsetof(worker::Request, calls));
  std::memcpy(own.request.calls, channel->request.calls,
              std::min(own.request.callCount, worker::MaxCalls) * sizeof(worker::Call));
  steps = 0;
  ownWaits = 0;
  Publish(channel->live.ownWaits, ownWaits);
  Publish(channel->live.steps, steps);
  Publish(channel->live.taken, own.request.number);
}

// The whole reply at once, from the worker's own copy, its digest over exactly what it holds.
void SendReply(HANDLE replied) {
  // Held throughout: a fault on another thread meanwhile waits to write its account.
  EnterCriticalSection(&protectionLock);
  SetChannelProtection(PAGE_READWRITE);
  // The last load or unload's, whichever request made it.
  own.reply.loaderRaised = loaderRaised ? 1 : 0;
  ListKeyboardHooks(loadedRange, own.reply.keyboardHooks);
  if (loaderRaised) own.reply.loaderException = loaderException;
  // Made again from the worker's copy as it is now: damage to that copy since it was taken shows.
  own.reply.requestDigest = worker::RequestDigest(own.request);
  own.reply.stateOverwritten = own.head != GuardWord || own.tail != GuardWord ? 1 : 0;
  own.reply.importsDigest = CopyImports(channel->imports);
  own.reply.messagesHeldBack = MessagesHeldBack();
  own.reply.servable = HasServable() ? 1 : 0;
  for (std::uint32_t kind = 0; kind < EffectKindEnd; ++kind) {
    own.reply.effectsHeldBack[kind] = EffectsHeldBack(kind);
  }
  own.reply.digest = worker::ReplyDigest(own.reply, own.probes);
  std::memcpy(channel->probes, own.probes,
              std::min(own.reply.callsDone, worker::MaxCalls) * sizeof(CallProbe));
  std::memcpy(&channel->reply, &own.reply, sizeof own.reply);
  LeaveCriticalSection(&protectionLock);
  SetEvent(replied);
}

}  // namespace

int RunPluginWorker(const std::vector<std::string>& handles) {
  if (handles.size() != 4) return 2;
  HANDLE mapping = HandleArgument(handles[0]);
  HANDLE requested = HandleArgument(handles[1]);
  HANDLE replied = HandleArgument(handles[2]);
  HANDLE supervisor = HandleArgument(handles[3]);
  channel = static_cast<Channel*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(Channel)));
  if (channel == nullptr) return 2;
  // No system dialog for a crash or a missing disk: the supervisor reports it instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  InitializeCriticalSection(&protectionLock);
  SetUnhandledExceptionFilter(&OnFault);
  // A fault in a timer callback is a crash to report, not one for DispatchMessage to swallow.
  BOOL suppress = FALSE;
  SetUserObjectInformationW(GetCurrentProcess(), UOI_TIMERPROC_EXCEPTION_SUPPRESSION, &suppress,
                            sizeof suppress);
  callingThread = GetCurrentThreadId();
  // The supervisor wrote the clock first; its writes go on from there.
  clockWrites = __atomic_load_n(&channel->live.clock.writes, __ATOMIC_SEQ_CST);
  EndWithSupervisor(supervisor);

  std::optional<PluginLibrary> plugin;
  for (;;) {
    const HANDLE waits[] = {requested, supervisor};
    // Messages are served while the worker waits, as the host's thread serves them between
    // events. The supervisor gone, the worker goes too.
    DWORD woken = 0;
    while ((woken = MsgWaitForMultipleObjectsEx(2, waits, INFINITE, QS_ALLINPUT,
                                                MWMO_INPUTAVAILABLE)) == WAIT_OBJECT_0 + 2) {
      Serve();
    }
    if (woken != WAIT_OBJECT_0) return 0;
    TakeRequest();
    own.reply = {};
    own.reply.number = own.request.number;
    // A request the plug-in made nonsense of is not run: the supervisor sees the digest differ.
    if (!worker::RequestProblem(own.request).empty()) {
      SendReply(replied);
      continue;
    }
    ProtectChannel(PAGE_READONLY);
    HoldBack(own.request.holdBackMessages != 0 ? GetProcessId(supervisor) : 0);
    switch (own.request.command) {
      case worker::Command::Load:
        Load(plugin);
        own.reply.end = worker::RunEnd::Completed;
        break;
      case worker::Command::Unload:
        Unload(plugin, own.request.quickUnload != 0 ? ScanDepth::Quick : ScanDepth::Full);
        own.reply.end = worker::RunEnd::Completed;
        break;
      case worker::Command::Calls:
        PrepareCallingThread();
        own.reply.end = RunCalls(plugin);
        break;
      case worker::Command::Sample:
        SampleResources(own.reply);
        own.reply.end = worker::RunEnd::Completed;
        break;
      case worker::Command::Quit:
      case worker::Command::None:
        Unload(plugin);
        own.reply.end = worker::RunEnd::Completed;
        SendReply(replied);
        return 0;
    }
    own.reply.loaded = plugin ? 1 : 0;
    SendReply(replied);
  }
}

}  // namespace hostkit
