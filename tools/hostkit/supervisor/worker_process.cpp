#include "tools/hostkit/supervisor/worker_process.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/channel/worker_option.h"
#include "tools/hostkit/supervisor/child_process.h"
#include "tools/hostkit/supervisor/worker_scratch.h"
#include "tools/hostkit/words/cdecl_breach.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/words/system_error_text.h"

namespace hostkit {
namespace {

constexpr DWORD WatchIntervalMs = 50;
// How long a worker may take to take up a request at the least: a process starting on a loaded
// machine can be slow to.
constexpr DWORD TakeUpLimitMs = 30000;
constexpr DWORD QuitWaitMs = 5000;
constexpr DWORD OutputPipeSize = 1 << 16;
// Enough of what the worker printed to find a runtime's report in.
constexpr std::size_t OutputKept = 1 << 16;

std::string HandleText(HANDLE handle) {
  return std::to_string(reinterpret_cast<ULONG_PTR>(handle));
}

// The clock the worker times each call by (call_stopwatch.h).
LARGE_INTEGER PerformanceCount() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now;
}

std::string OwnProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return {path, length};
}

}  // namespace

WorkerProcess::WorkerProcess(DWORD timeoutMs, LONG firstSerial)
    : timeoutMs_(timeoutMs),
      firstSerial_(firstSerial),
      nextSerial_(firstSerial),
      sent_(std::make_unique<worker::Request>()),
      snapshot_(std::make_unique<worker::Channel>()) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  mapping_ = CreateFileMappingA(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                sizeof(worker::Channel), nullptr);
  if (mapping_ != nullptr) {
    channel_ = static_cast<worker::Channel*>(
        MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(worker::Channel)));
  }
  request_ = CreateEventA(&inheritable, FALSE, FALSE, nullptr);
  reply_ = CreateEventA(&inheritable, FALSE, FALSE, nullptr);
  HANDLE self = nullptr;
  // The worker waits on it, and asks it whose windows are plughost's (GetProcessId needs the
  // query right: without it the answer is 0, and every program's windows would pass for ours).
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                  SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0);
  HANDLE outputWrite = nullptr;
  const bool piped = CreatePipe(&output_, &outputWrite, &inheritable, OutputPipeSize) != 0;
  if (piped) SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  if (channel_ == nullptr || request_ == nullptr || reply_ == nullptr || self == nullptr ||
      !piped) {
    if (self != nullptr) CloseHandle(self);
    if (outputWrite != nullptr) CloseHandle(outputWrite);
    Lose("the plug-in worker could not be set up (error " + std::to_string(GetLastError()) + ")");
  }

  // No call yet, written as the worker writes it: a clock that reads as zeros is damage. Before
  // the worker starts, which takes up the count of writes from here.
  std::uint32_t clockWrites = 0;
  WriteClock(channel_->live.clock, clockWrites, {});

  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  const std::string commandLine = "\"" + OwnProgram() + "\" " + WorkerOption + " " +
                                  HandleText(mapping_) + " " + HandleText(request_) + " " +
                                  HandleText(reply_) + " " + HandleText(self);
  PROCESS_INFORMATION process{};
  // No console at all, not even a hidden one: a console is a process of its own (conhost), which
  // a runtime's abort writes to as the worker ends, and whose own faults Wine reports on
  // plughost's terminal, past plughost.
  const bool started =
      StartChild(commandLine, input, outputWrite, outputWrite, DETACHED_PROCESS, process);
  const DWORD startError = GetLastError();
  for (HANDLE theirs : {self, outputWrite, input}) {
    if (theirs != INVALID_HANDLE_VALUE) CloseHandle(theirs);
  }
  if (!started) {
    Lose("the plug-in worker could not be started: " + SystemErrorText(startError, OwnProgram()));
  }
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  startedAt_ = GetTickCount();
  LARGE_INTEGER perSecond;
  QueryPerformanceFrequency(&perSecond);
  countsPerSecond_ = std::max<LONGLONG>(perSecond.QuadPart, 1);
  alive_ = true;
}

WorkerProcess::~WorkerProcess() {
  if (alive_) {
    Send(worker::Command::Quit);
    if (WaitForSingleObject(process_, QuitWaitMs) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
  }
  if (process_ != nullptr && WaitForSingleObject(process_, QuitWaitMs) == WAIT_OBJECT_0) {
    DiscardWorkerScratch(process_);
  }
  for (HANDLE handle : {process_, output_, request_, reply_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (channel_ != nullptr) UnmapViewOfFile(channel_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

void WorkerProcess::DrainOutput() {
  DrainPipe(output_, outputText_);
  // The end is kept: a runtime's report of how the process ends comes last.
  if (outputText_.size() > OutputKept) outputText_.erase(0, outputText_.size() - OutputKept);
}

bool WorkerProcess::DeadlinePassed() const {
  return deadline_ && GetTickCount64() >= *deadline_;
}

// Field by field, in the order the worker's writes make meaningful (worker::Live); the clock
// whole, as its writes go.
worker::LiveState WorkerProcess::ReadLive() {
  const worker::Live& live = channel_->live;
  worker::Live& copy = snapshot_->live;
  copy.taken = __atomic_load_n(&live.taken, __ATOMIC_SEQ_CST);
  copy.steps = __atomic_load_n(&live.steps, __ATOMIC_SEQ_CST);
  copy.activity = __atomic_load_n(&live.activity, __ATOMIC_SEQ_CST);
  copy.ownWaits = __atomic_load_n(&live.ownWaits, __ATOMIC_SEQ_CST);
  clock_ = ReadClock(live.clock);
  const worker::LiveReading reading = worker::ReadLive(*sent_, firstSerial_, *snapshot_, clock_);
  if (!reading.live) Overwritten(reading.wrong);
  return *reading.live;
}

void WorkerProcess::TakeReply(LONGLONG counted) {
  const std::uint32_t asked = sent_->command == worker::Command::Calls ? sent_->callCount : 0;
  std::memcpy(&snapshot_->reply, &channel_->reply, sizeof snapshot_->reply);
  std::memcpy(snapshot_->probes, channel_->probes, asked * sizeof(CallProbe));
  std::memcpy(&snapshot_->imports, &channel_->imports, sizeof(ImportLog));
  const std::uint64_t requestTime =
      counted > 0 ? ToOwnTime(static_cast<std::uint64_t>(counted), countsPerSecond_) : 0;
  worker::ReplyReading reading = worker::ReadReply(*sent_, endRunAsked_, requestTime, *snapshot_);
  if (!reading.reply) Overwritten(reading.wrong);
  // Kept as of this reply: the plug-in's threads can write the channel's until the next.
  if (!imports_) imports_ = std::make_unique<ImportLog>();
  std::memcpy(imports_.get(), &snapshot_->imports, sizeof(ImportLog));
  lastReply_ = std::move(*reading.reply);
  loaderException_ = lastReply_.loaderException;
  const auto describeSerial = [this](std::int32_t serial) { return DescribeSerial(serial); };
  std::ranges::move(DescribeLeftBehind(lastReply_.leftovers, describeSerial),
                    std::back_inserter(leftBehind_));
  keyboardHooks_ = DescribeLeftBehind(lastReply_.keyboardHooks, describeSerial);
}

void WorkerProcess::Send(worker::Command command) {
  sent_->command = command;
  // A request of no calls asks none: the last call returned may be any given out before it.
  if (command != worker::Command::Calls) sent_->firstSerial = nextSerial_;
  ++sent_->number;
  const std::uint32_t count = command == worker::Command::Calls ? sent_->callCount : 0;
  std::memcpy(&channel_->request, sent_.get(), offsetof(worker::Request, calls));
  std::memcpy(channel_->request.calls, sent_->calls, count * sizeof(worker::Call));
  endRunAsked_ = DeadlinePassed();
  __atomic_store_n(&channel_->live.endRun, endRunAsked_ ? 1u : 0u, __ATOMIC_SEQ_CST);
  SetEvent(request_);
}

void WorkerProcess::Exchange(worker::Command command) {
  if (!alive_) throw WorkerLost("the plug-in worker has already ended");
  seenInCall_ = 0;
  seenReturned_ = 0;
  const LARGE_INTEGER sentCount = PerformanceCount();
  Send(command);
  const HANDLE waits[] = {reply_, process_};
  // Progress is the request taken up and the worker's counts of steps and of its own waits going
  // up: values a thread of the plug-in may write over, but cannot make go on for ever (StepLimit,
  // OwnWaitLimit).
  ULONGLONG stillSince = GetTickCount64();
  bool taken = false;
  std::uint32_t steps = 0;
  std::uint32_t ownWaits = 0;
  std::string inProgress;
  const ULONGLONG sentAt = stillSince;
  for (;;) {
    // This thread's windows (an owner passed to Configure, a stand-in target) go on answering
    // the plug-in's messages while it waits; unless they play a hung application, whose thread
    // takes no message at all.
    const bool answering = GetTickCount64() - sentAt >= unansweredMs_;
    const DWORD woken =
        answering ? MsgWaitForMultipleObjects(2, waits, FALSE, WatchIntervalMs, QS_ALLINPUT)
                  : WaitForMultipleObjects(2, waits, FALSE, WatchIntervalMs);
    if (woken == WAIT_OBJECT_0 + 2) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    DrainOutput();
    if (woken == WAIT_OBJECT_0) {
      TakeReply(PerformanceCount().QuadPart - sentCount.QuadPart);
      return;
    }
    if (woken == WAIT_OBJECT_0 + 1) Ended();
    const worker::LiveState live = ReadLive();
    if (!endRunAsked_ && DeadlinePassed()) endRunAsked_ = true;
    // Again at every look: the plug-in can write over it.
    if (endRunAsked_) __atomic_store_n(&channel_->live.endRun, 1u, __ATOMIC_SEQ_CST);
    // plughost's own waits go on under its own limits: no time limit of the plug-in's ends them.
    if (live.ownWaits > ownWaits) {
      ownWaits = live.ownWaits;
      stillSince = GetTickCount64();
      continue;
    }
    if ((live.taken && !taken) || live.steps > steps) {
      taken = live.taken;
      steps = live.steps;
      stillSince = GetTickCount64();
      // Right after a step, what the worker says it does is what it did.
      inProgress = InProgress(live);
      seenInCall_ = live.activity == worker::Calling ? live.serialInCall : 0;
      if (live.lastSerial != 0) seenReturned_ = live.lastSerial;
      continue;
    }
    if (timeoutMs_ == NoLimit) continue;
    const DWORD limit = taken ? timeoutMs_ : std::max(timeoutMs_, TakeUpLimitMs);
    if (GetTickCount64() - stillSince < limit) continue;
    // What the worker serves between requests holds up the next as a call does.
    if (live.activity == worker::Serving) inProgress = InProgress(live);
    if (!taken && inProgress.empty()) {
      Lose("the plug-in worker did not take up plughost's request within " + SecondsText(limit));
    }
    if (!inProgress.empty()) {
      Lose(inProgress + " did not return within " + SecondsText(timeoutMs_), seenInCall_);
    }
    const LONG serial = KnownSerial();
    const std::string call = DescribeSerial(serial);
    Lose("the plug-in worker went no further" + (call.empty() ? "" : " after starting " + call) +
             " and did not reply within " + SecondsText(timeoutMs_),
         serial);
  }
}

void WorkerProcess::SetPath(const std::string& path) {
  path_ = path;
  std::snprintf(sent_->path, sizeof sent_->path, "%s", path.c_str());
}

bool WorkerProcess::Load(const std::string& path, std::string& error) {
  SetPath(path);
  Exchange(worker::Command::Load);
  error = lastReply_.error;
  return lastReply_.loaded;
}

void WorkerProcess::Unload(bool quick) {
  sent_->quickUnload = quick ? 1 : 0;
  Exchange(worker::Command::Unload);
  sent_->quickUnload = 0;
}

std::vector<GuardedResult> WorkerProcess::Calls(const std::vector<worker::Call>& calls,
                                                std::uint32_t stopAt) {
  std::vector<GuardedResult> results;
  cutShort_ = false;
  // Serials run on across the requests, so any call of `calls` can be named by its own.
  lastCalls_ = calls;
  lastFirstSerial_ = nextSerial_;
  for (std::size_t begin = 0; begin < calls.size(); begin += worker::MaxCalls) {
    if (DeadlinePassed()) {
      cutShort_ = true;
      break;
    }
    const std::size_t count = std::min<std::size_t>(worker::MaxCalls, calls.size() - begin);
    std::copy_n(calls.begin() + static_cast<std::ptrdiff_t>(begin), count, sent_->calls);
    sent_->callCount = static_cast<std::uint32_t>(count);
    sent_->firstSerial = nextSerial_;
    sent_->stopAt = stopAt;
    // Taken whether or not the worker survives them: no serial is given out twice.
    nextSerial_ += static_cast<LONG>(count);
    Exchange(worker::Command::Calls);
    const std::uint32_t done = lastReply_.callsDone;
    nextSerial_ -= static_cast<LONG>(count - done);
    for (std::uint32_t i = 0; i < done; ++i) {
      const std::uint32_t function = calls[begin + i].function;
      const CallProbe& probe = lastReply_.probes[i];
      results.push_back(function == worker::ReloadFunction
                            ? GuardedResult{0, {}}
                            : GuardedResult{probe.result,
                                            CdeclBreach(PluginExportNames[function], probe),
                                            probe.messages, probe.ownTime});
    }
    if (lastReply_.end == worker::RunEnd::CutShort) cutShort_ = true;
    if (lastReply_.end == worker::RunEnd::NotExported) {
      throw NotExported(PluginExportNames[calls[begin + done].function]);
    }
    if (done < count) break;
  }
  return results;
}

ResourceSample WorkerProcess::Sample() {
  Exchange(worker::Command::Sample);
  return {lastReply_.handles, lastReply_.handlesCounted, lastReply_.privateBytes};
}

std::optional<WorkerProcess::TextAt> WorkerProcess::ReadText(std::uint32_t address,
                                                             std::size_t limit) const {
  constexpr std::size_t Page = worker::PageSize;
  TextAt read;
  // A page at a time: the text may end just before memory that cannot be read.
  for (std::uint64_t at = address; read.text.size() < limit;) {
    const std::size_t chunk =
        std::min<std::size_t>(Page - static_cast<std::size_t>(at % Page), limit - read.text.size());
    char bytes[Page];
    SIZE_T got = 0;
    // NOLINTNEXTLINE(performance-no-int-to-ptr): an address in the worker's memory.
    const auto* from = reinterpret_cast<LPCVOID>(static_cast<std::uintptr_t>(at));
    if (at > UINT32_MAX || !ReadProcessMemory(process_, from, bytes, chunk, &got) || got == 0) {
      if (read.text.empty()) return std::nullopt;
      return read;
    }
    const char* end = static_cast<const char*>(std::memchr(bytes, 0, got));
    read.text.append(bytes, end != nullptr ? static_cast<std::size_t>(end - bytes) : got);
    if (end != nullptr) {
      read.ended = true;
      return read;
    }
    at += got;
  }
  return read;
}

ImportLogReading WorkerProcess::Imports(std::int32_t afterSequence,
                                        std::int32_t afterMessage) const {
  if (!imports_) return {};
  return ReadImportLog(*imports_, afterSequence, afterMessage);
}

ImportLogReading WorkerProcess::Effects(std::int32_t afterEffect) const {
  ImportLogReading reading;
  if (imports_) ReadEffects(*imports_, afterEffect, reading);
  return reading;
}

void WorkerProcess::RefreshImports() {
  sent_->callCount = 0;
  sent_->firstSerial = nextSerial_;
  sent_->stopAt = worker::StopAt::Never;
  // What the last calls did stays theirs.
  worker::Reply kept = std::move(lastReply_);
  Exchange(worker::Command::Calls);
  lastReply_ = std::move(kept);
}

}  // namespace hostkit
