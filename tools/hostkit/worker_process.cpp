/*
 * Runs the supervisor's side of a worker process. The constructor makes a shared Channel mapping,
 * two auto-reset events and an output pipe, all inheritable, and starts this same program with
 * their numbers on its command line. Each request writes a command into the channel, signals
 * request_ and goes through Exchange, which waits for reply_ or the process's end while
 * dispatching this thread's messages, draining the worker's output and watching the time limit.
 * Calls splits a run into batches and keeps the run's calls, so any serial can later be named.
 * When the worker dies or hangs, EndAccount or Lose builds the account and a WorkerLost carrying
 * the call in progress is thrown.
 */
#include "tools/hostkit/worker_process.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/hostkit/child_process.h"
#include "tools/hostkit/exception_text.h"
#include "tools/hostkit/plugin_library.h"
#include "tools/hostkit/plugin_worker.h"

namespace hostkit {
namespace {

// How often, in milliseconds, Exchange wakes while it waits, to drain the output and check the
// time limit.
constexpr DWORD WatchIntervalMs = 50;
// How long the destructor lets the worker quit on its own before terminating it.
constexpr DWORD QuitWaitMs = 5000;
// The buffer size asked of CreatePipe for the worker's output.
constexpr DWORD OutputPipeSize = 1 << 16;
// Enough of what the worker printed to find a runtime's report in.
constexpr std::size_t OutputKept = 1 << 16;

// The decimal form a handle takes on the worker's command line, which HandleArgument reads back
// with strtoul in base 10.
std::string HandleText(HANDLE handle) {
  return std::to_string(reinterpret_cast<ULONG_PTR>(handle));
}

// Only the first two of the fault's parameters are carried into the form DescribeException takes.
ExceptionFacts Facts(const worker::Fault& fault) {
  return {
      fault.code, fault.parameterCount, {fault.parameters[0], fault.parameters[1]}, fault.location};
}

// The worker is started from this very executable; a failed GetModuleFileNameA gives length 0 and
// so an empty path.
std::string OwnProgram() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  return {path, length};
}

}  // namespace

WorkerProcess::WorkerProcess(DWORD timeoutMs, LONG firstSerial)
    : timeoutMs_(timeoutMs), nextSerial_(firstSerial) {
  // Every handle made with these attributes is inherited by the worker, which finds it by the
  // number on its command line.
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
  // A SYNCHRONIZE-only, inheritable handle to this process: the worker waits on it so that it ends
  // when the supervisor ends.
  DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self, SYNCHRONIZE,
                  TRUE, 0);
  HANDLE outputWrite = nullptr;
  const bool piped = CreatePipe(&output_, &outputWrite, &inheritable, OutputPipeSize) != 0;
  // The read end is kept back from the worker; only the write end becomes its standard output and
  // error.
  if (piped) SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
  // alive_ is still false at this point, so Lose only throws and terminates nothing.
  if (channel_ == nullptr || request_ == nullptr || reply_ == nullptr || self == nullptr ||
      !piped) {
    if (self != nullptr) CloseHandle(self);
    if (outputWrite != nullptr) CloseHandle(outputWrite);
    Lose("the plug-in worker could not be set up (error " + std::to_string(GetLastError()) + ")");
  }

  // The worker's standard input reads from the null device.
  HANDLE input = CreateFileA("NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                             OPEN_EXISTING, 0, nullptr);
  // The worker reads four numbers after WorkerOption, in this order: the mapping, the request
  // event, the reply event and this process.
  const std::string commandLine = "\"" + OwnProgram() + "\" " + WorkerOption + " " +
                                  HandleText(mapping_) + " " + HandleText(request_) + " " +
                                  HandleText(reply_) + " " + HandleText(self);
  PROCESS_INFORMATION process{};
  const bool started =
      StartChild(commandLine, input, outputWrite, outputWrite, CREATE_NO_WINDOW, process);
  // Saved before the CloseHandle calls below, which may overwrite the last error.
  const DWORD startError = GetLastError();
  // The worker holds its own copies now. The check skips input when CreateFileA failed and gave
  // INVALID_HANDLE_VALUE.
  for (HANDLE theirs : {self, outputWrite, input}) {
    if (theirs != INVALID_HANDLE_VALUE) CloseHandle(theirs);
  }
  if (!started) {
    Lose("the plug-in worker could not be started: " + SystemErrorText(startError, OwnProgram()));
  }
  // Only the process handle is kept, for waiting on the worker's end and for its id.
  CloseHandle(process.hThread);
  process_ = process.hProcess;
  alive_ = true;
}

// A live worker is sent Quit like any request, but no reply is awaited: it has QuitWaitMs to end,
// and is terminated after that. The handles are then closed whether or not it was alive.
WorkerProcess::~WorkerProcess() {
  if (alive_) {
    channel_->command = worker::Command::Quit;
    SetEvent(request_);
    if (WaitForSingleObject(process_, QuitWaitMs) != WAIT_OBJECT_0) {
      TerminateProcess(process_, 1);
      WaitForSingleObject(process_, INFINITE);
    }
  }
  // A handle still null here was never made.
  for (HANDLE handle : {process_, output_, request_, reply_}) {
    if (handle != nullptr) CloseHandle(handle);
  }
  if (channel_ != nullptr) UnmapViewOfFile(channel_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
}

// Example: with 70,000 bytes held, the first 4,464 are dropped and the last 65,536 kept.
void WorkerProcess::DrainOutput() {
  DrainPipe(output_, outputText_);
  // The end is kept: a runtime's report of how the process ends comes last.
  if (outputText_.size() > OutputKept) outputText_.erase(0, outputText_.size() - OutputKept);
}

// A live worker is terminated and waited for until it has ended before the throw. serial defaults
// to 0, which IndexOf maps to no call.
void WorkerProcess::Lose(const std::string& account, LONG serial) {
  if (alive_) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    alive_ = false;
  }
  throw WorkerLost(account, CallOf(serial), IndexOf(serial));
}

// Example: with lastFirstSerial_ 100 and five calls, serial 103 gives index 3, while 105 and 99
// give nothing. Serial 0 never names a call.
std::optional<std::size_t> WorkerProcess::IndexOf(LONG serial) const {
  const LONG index = serial - lastFirstSerial_;
  if (serial == 0 || index < 0 || index >= static_cast<LONG>(lastCalls_.size())) return {};
  return static_cast<std::size_t>(index);
}

std::optional<worker::Call> WorkerProcess::CallOf(LONG serial) const {
  const auto index = IndexOf(serial);
  if (!index) return {};
  return lastCalls_[*index];
}

// A reload is named by the plug-in's file; any other call by its export name and arguments.
std::string WorkerProcess::DescribeSerial(LONG serial) const {
  const auto call = CallOf(serial);
  if (!call) return {};
  if (call->function == worker::ReloadFunction) return "reloading " + FileName(path_);
  return FormatCall(PluginExportNames[call->function], call->arguments, call->count);
}

// Reads the activity the worker last wrote to the channel; Idle or any other value gives an empty
// text, which callers take as outside any call.
std::string WorkerProcess::InProgress() const {
  switch (channel_->activity) {
    case worker::Loading:
      return "loading " + FileName(path_);
    case worker::Unloading:
      return "unloading " + FileName(path_);
    case worker::Calling:
      return DescribeSerial(channel_->clock.serialInCall);
    default:
      return {};
  }
}

// Builds the account of a worker that has already ended. A recorded fault is put down to the
// calling thread's call, to the load or unload, to another thread during the work in progress, or
// to none. Without a fault, the account says the process ended, with a C++ exception found in its
// output, if any, and its exit code. afterLast reads like ", 12 ms after HandleKey(0, 5, 1)
// returned".
std::string WorkerProcess::EndAccount() {
  DWORD exitCode = 0;
  GetExitCodeProcess(process_, &exitCode);
  // Drained first, so the text holds what the worker printed last.
  DrainOutput();
  const std::string current = InProgress();
  const LONG last = channel_->clock.lastSerial;
  const std::string afterLast =
      DescribeSerial(last).empty()
          ? std::string()
          : ", " + std::to_string(GetTickCount() - channel_->clock.lastReturnedAt) + " ms after " +
                DescribeSerial(last) + " returned";
  if (channel_->faulted != 0) {
    const worker::Fault& fault = channel_->fault;
    const std::string what = DescribeException(Facts(fault));
    // The faulting thread was the one making the call, and the worker recorded its serial.
    if (fault.activity == worker::Calling && fault.serial != 0) {
      return DescribeSerial(fault.serial) + " crashed: " + what;
    }
    if (fault.activity == worker::Loading || fault.activity == worker::Unloading) {
      return current + " crashed: " + what;
    }
    if (!current.empty()) {
      return "a thread of the plug-in crashed during " + current +
             " (not the one calling it): " + what;
    }
    return "a thread of the plug-in crashed outside any call" + afterLast + ": " + what;
  }
  // No fault was recorded: the worker ended by itself, and its output may name an exception that
  // escaped.
  const std::string thrown = EscapedCxxException(outputText_);
  const std::string ended =
      (thrown.empty() ? "" : " threw a C++ exception, " + thrown + ", which") +
      std::string(" ended the process (") + DescribeExitCode(exitCode) + ")";
  if (!current.empty()) return current + ended;
  return "the plug-in" + ended + " outside any call" + afterLast;
}

// Returns once reply_ is signalled. It throws WorkerLost when the process ends, or when the load,
// unload or call in progress outlives timeoutMs_.
void WorkerProcess::Exchange(worker::Command command) {
  if (!alive_) throw WorkerLost("the plug-in worker has already ended");
  channel_->command = command;
  SetEvent(request_);
  // When both handles are signalled, the wait reports the lower index, so a reply that came just
  // before the end still counts as a reply.
  const HANDLE waits[] = {reply_, process_};
  for (;;) {
    // This thread's windows (an owner passed to Configure, a stand-in target) go on answering
    // the plug-in's messages while it waits.
    const DWORD woken = MsgWaitForMultipleObjects(2, waits, FALSE, WatchIntervalMs, QS_ALLINPUT);
    // WAIT_OBJECT_0 + 2 means input waiting in this thread's queue, not either handle.
    if (woken == WAIT_OBJECT_0 + 2) {
      MSG message;
      while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    // Drained on every wake, timeouts included, so output is gathered all the while the worker
    // runs.
    DrainOutput();
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_OBJECT_0 + 1) {
      alive_ = false;
      // The call blamed is the faulting call's serial, else the call running when the process
      // ended, else none.
      const LONG serial = channel_->faulted != 0                  ? channel_->fault.serial
                          : channel_->activity == worker::Calling ? channel_->clock.serialInCall
                                                                  : 0;
      throw WorkerLost(EndAccount(), CallOf(serial), IndexOf(serial));
    }
    // With NoLimit, waiting never ends for time.
    if (timeoutMs_ == NoLimit) continue;
    // Read twice around the clock: the same activity and call both times, or it moved on.
    const LONG activity = channel_->activity;
    const LONG serial = channel_->clock.serialInCall;
    const DWORD startedAt = channel_->startedAt;
    // Idle means nothing is timed. Example: with timeoutMs_ 2000, started at tick 10000 and now at
    // 12050, the limit has passed.
    if (activity == worker::Idle || GetTickCount() - startedAt < timeoutMs_) continue;
    // Described between the two readings, so the description belongs to the same call whenever
    // both readings agree.
    const std::string call = InProgress();
    if (channel_->activity == activity && channel_->clock.serialInCall == serial &&
        channel_->startedAt == startedAt) {
      // Only a call passes its serial; a hung load or unload names no call.
      Lose(call + " did not return within " + SecondsText(timeoutMs_),
           activity == worker::Calling ? serial : 0);
    }
  }
}

bool WorkerProcess::Load(const std::string& path, std::string& error) {
  path_ = path;
  // snprintf cuts the path to the channel's buffer, while path_ keeps all of it for messages.
  std::snprintf(channel_->path, sizeof channel_->path, "%s", path.c_str());
  Exchange(worker::Command::Load);
  // error and loaded are read as the worker wrote them before it replied.
  error = channel_->error;
  return channel_->loaded != 0;
}

void WorkerProcess::Unload() {
  Exchange(worker::Command::Unload);
}

// Each batch copies up to worker::MaxCalls calls into the channel and runs one Exchange. Serials
// the worker did not use are given back. Example: count 8 and done 5 move nextSerial_ from 200 to
// 208, then back to 205.
std::vector<GuardedResult> WorkerProcess::Calls(const std::vector<worker::Call>& calls,
                                                std::uint32_t stopAt) {
  std::vector<GuardedResult> results;
  // Serials run on across the requests, so any call of `calls` can be named by its own.
  lastCalls_ = calls;
  lastFirstSerial_ = nextSerial_;
  cutShort_ = false;
  for (std::size_t begin = 0; begin < calls.size(); begin += worker::MaxCalls) {
    // The deadline is checked only between batches, never before the first, so at least one batch
    // always runs.
    if (begin > 0 && deadline_ && GetTickCount64() >= *deadline_) {
      cutShort_ = true;
      break;
    }
    const std::size_t count = std::min<std::size_t>(worker::MaxCalls, calls.size() - begin);
    std::copy_n(calls.begin() + static_cast<std::ptrdiff_t>(begin), count, channel_->calls);
    channel_->callCount = static_cast<std::uint32_t>(count);
    channel_->firstSerial = nextSerial_;
    channel_->stopAt = stopAt;
    channel_->callsDone = 0;
    // Taken whether or not the worker survives them: no serial is given out twice.
    nextSerial_ += static_cast<LONG>(count);
    Exchange(worker::Command::Calls);
    // A done below count ends the run: no later batch is sent.
    const std::uint32_t done = channel_->callsDone;
    nextSerial_ -= static_cast<LONG>(count - done);
    for (std::uint32_t i = 0; i < done; ++i) {
      const std::uint32_t function = calls[begin + i].function;
      const CallProbe& probe = channel_->probes[i];
      // A reload gives result 0 and no breach; any other call takes the probe's result and what
      // CdeclBreach finds in it.
      results.push_back(
          function == worker::ReloadFunction
              ? GuardedResult{0, {}}
              : GuardedResult{probe.result, CdeclBreach(PluginExportNames[function], probe)});
    }
    if (done < count) break;
  }
  return results;
}

// The handle count, whether it could be counted, and the private bytes, all as the worker measured
// them.
ResourceSample WorkerProcess::Sample() {
  Exchange(worker::Command::Sample);
  return {channel_->handles, channel_->handlesCounted != 0, channel_->privateBytes};
}

std::string WorkerProcess::LoaderException() const {
  // loaderRaised is zero when no exception was recorded during the last load or unload.
  if (channel_->loaderRaised == 0) return {};
  return DescribeException(Facts(channel_->loaderException));
}

}  // namespace hostkit
