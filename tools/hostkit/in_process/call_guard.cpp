/*
 * Guards plug-in calls made on one thread. Begin records what is called and when, and End clears
 * the in-call flag. A process-wide unhandled-exception filter finds the guard through activeGuard,
 * copies the fault and signals the watchdog. The watchdog thread wakes at least every 50 ms. It
 * words either the fault or a call that outlasted the limit, passes the account to onFatal and
 * terminates the process. The constructor installs the filter and then starts the watchdog. The
 * destructor stops the watchdog before it restores the filter.
 */
#include "tools/hostkit/in_process/call_guard.h"

#include <algorithm>
#include <cstdlib>

#include "tools/hostkit/words/cdecl_breach.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/worker/cdecl_probe.h"
#include "tools/hostkit/worker/code_location.h"

namespace hostkit {
namespace {

// The filter gets no context: the live guard is found here.
std::atomic<CallGuard*> activeGuard{nullptr};

constexpr DWORD WatchIntervalMs = 50;
std::string Location(const void* address) {
  char text[160];
  DescribeCodeAddress(address, text, sizeof text);
  return text;
}

ExceptionFacts Facts(const EXCEPTION_RECORD& record) {
  return {record.ExceptionCode,
          record.NumberParameters,
          {static_cast<std::uint32_t>(record.ExceptionInformation[0]),
           static_cast<std::uint32_t>(record.ExceptionInformation[1])},
          Location(record.ExceptionAddress)};
}

}  // namespace

CallGuard::CallGuard(DWORD timeoutMs, FatalHandler onFatal)
    : timeoutMs_(timeoutMs),
      onFatal_(std::move(onFatal)),
      threadId_(GetCurrentThreadId()),
      faulted_(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
      stop_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
  // A second live guard aborts the process rather than take over the pointer the filter reads.
  if (activeGuard.exchange(this) != nullptr) {
    std::fputs("CallGuard: only one may be alive at a time\n", stderr);
    std::abort();
  }
  // No system dialog for a crash or for a missing disk: the guard reports it instead.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  previousFilter_ = SetUnhandledExceptionFilter(&OnUnhandledException);
  watchdog_ = std::thread([this] { Watch(); });
}

CallGuard::~CallGuard() {
  // The stop event makes Watch return. The join comes before the filter is restored, so the
  // watchdog never outlives the guard it reads.
  SetEvent(stop_);
  watchdog_.join();
  SetUnhandledExceptionFilter(previousFilter_);
  activeGuard = nullptr;
  CloseHandle(faulted_);
  CloseHandle(stop_);
}

void CallGuard::Begin(const char* function, std::initializer_list<std::uint32_t> arguments,
                      const std::string* what) {
  {
    const std::lock_guard lock(mutex_);
    function_ = function;
    // Only the first 8 arguments are kept for the account; with 10, the account shows 8, while
    // Call still passes all 10 to the probe.
    argumentCount_ = std::min(arguments.size(), std::size(arguments_));
    std::copy_n(arguments.begin(), argumentCount_, arguments_);
    // what_ is left as it was when none is given; CallInProgress reads it only when function_ is
    // null, which is so for every Run.
    if (what != nullptr) what_ = *what;
  }
  // Start time and number are stored before inCall_ turns true, so the watchdog never measures a
  // new call against an old start.
  callStartedAt_ = GetTickCount64();
  ++callNumber_;
  inCall_ = true;
}

void CallGuard::End() {
  inCall_ = false;
}

std::string CallGuard::CallInProgress() {
  const std::lock_guard lock(mutex_);
  return function_ == nullptr ? what_ : FormatCall(function_, arguments_, argumentCount_);
}

GuardedResult CallGuard::Call(const char* function, const void* address,
                              std::initializer_list<std::uint32_t> arguments) {
  CallProbe probe{};
  Begin(function, arguments, nullptr);
  ProbeCdeclCall(address, arguments.begin(), static_cast<std::uint32_t>(arguments.size()), &probe);
  End();
  return {probe.result, CdeclBreach(function, probe)};
}

void CallGuard::Run(const std::string& what, const std::function<void()>& work) {
  Begin(nullptr, {}, &what);
  work();
  End();
}

LONG WINAPI CallGuard::OnUnhandledException(EXCEPTION_POINTERS* pointers) {
  CallGuard* guard = activeGuard;
  if (guard == nullptr) return EXCEPTION_CONTINUE_SEARCH;
  // As little as possible here: this may be the last of an overflowed stack. The watchdog
  // writes the account; this thread waits for the end of the process.
  guard->fault_ = *pointers->ExceptionRecord;
  guard->faultThread_ = GetCurrentThreadId();
  // A fault counts as the call's fault only on the guard's own thread while a call is open; any
  // other thread is named by its id.
  guard->faultInCall_ = guard->faultThread_ == guard->threadId_ && guard->inCall_;
  SetEvent(guard->faulted_);
  for (;;) Sleep(INFINITE);
}

void CallGuard::Watch() {
  const HANDLE events[] = {stop_, faulted_};
  for (;;) {
    // Index 0 is stop and index 1 is a fault; a timeout just rechecks for a hang.
    const DWORD woken = WaitForMultipleObjects(2, events, FALSE, WatchIntervalMs);
    if (woken == WAIT_OBJECT_0) return;
    if (woken == WAIT_OBJECT_0 + 1) {
      const std::string where =
          faultInCall_ ? CallInProgress()
                       : "a thread (" + std::to_string(faultThread_) + ") outside any call";
      EndProcess(where + " crashed: " + DescribeException(Facts(fault_)));
    }
    // The number is taken before the check. If call 5 overran but returned, and call 6 began
    // before the check below, 5 differs from 6 and nothing is reported.
    const std::uint32_t number = callNumber_;
    if (!inCall_ || timeoutMs_ == NoLimit || GetTickCount64() - callStartedAt_ < timeoutMs_) {
      continue;
    }
    const std::string call = CallInProgress();
    // Still the same call: it has not returned within the limit.
    if (inCall_ && number == callNumber_) {
      EndProcess(call + " did not return within " + SecondsText(timeoutMs_));
    }
  }
}

// The handler runs first and the streams are flushed after it, so its output is written out before
// the process is terminated.
void CallGuard::EndProcess(const std::string& account) {
  onFatal_(account);
  std::fflush(stdout);
  std::fflush(stderr);
  // Not ExitProcess: it would run the stuck plug-in's DllMain and wait on the stuck thread.
  TerminateProcess(GetCurrentProcess(), 1);
  for (;;) Sleep(INFINITE);
}

}  // namespace hostkit
