// What WorkerProcess says of its worker in words: a call of the last request by its serial, an
// exception of the loader, and the account of a worker lost. Apart from the transport, as the
// reader of an account looks for its wording, not for how the channel is waited on.

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/supervisor/worker_process.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/words/plugin_text.h"

namespace hostkit {
namespace {

ExceptionFacts Facts(const worker::Fault& fault) {
  return {
      fault.code, fault.parameterCount, {fault.parameters[0], fault.parameters[1]}, fault.location};
}

constexpr const char* ServedText = "a timer or window procedure of the plug-in, run";

std::string CallText(const worker::Call& call) {
  return FormatCall(PluginExportNames[call.function], call.arguments,
                    std::min(call.count, worker::MaxArguments));
}

}  // namespace

void WorkerProcess::Lose(const std::string& account, LONG serial) {
  if (alive_) {
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, INFINITE);
    alive_ = false;
  }
  throw WorkerLost(account, CallOf(serial), IndexOf(serial));
}

LONG WorkerProcess::KnownSerial() const {
  if (seenInCall_ != 0) return seenInCall_;
  // A request of one call: that call, whatever the channel says.
  if (sent_->command == worker::Command::Calls && sent_->callCount == 1) return sent_->firstSerial;
  return 0;
}

void WorkerProcess::Overwritten(const std::string& wrong) {
  const LONG serial = KnownSerial();
  std::string when;
  if (serial != 0) {
    when = "during " + DescribeSerial(serial);
  } else if (const std::string last = DescribeSerial(seenReturned_); !last.empty()) {
    when = "after " + last + " returned";
  }
  Lose(worker::OverwriteAccount(when, wrong), serial);
}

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

std::string WorkerProcess::DescribeSerial(LONG serial) const {
  const auto call = CallOf(serial);
  if (!call) return {};
  if (call->function == worker::ReloadFunction) return "reloading " + FileName(path_);
  if (call->function >= worker::ExportCount) return {};
  return CallText(*call);
}

std::string WorkerProcess::InProgress(const worker::LiveState& live) const {
  switch (live.activity) {
    case worker::Loading:
      return "loading " + FileName(path_);
    case worker::Unloading:
      return "unloading " + FileName(path_);
    case worker::Calling:
      return DescribeSerial(live.serialInCall);
    case worker::Serving:
      return std::string(ServedText) + " between calls,";
    default:
      return {};
  }
}

// The import log as the fault filter copied it, where its digest shows it whole: what the plug-in
// looked for up to its crash. Otherwise the last reply's stands.
void WorkerProcess::KeepImportsOfFault() {
  auto imports = std::make_unique<ImportLog>();
  std::memcpy(imports.get(), &channel_->faultImports, sizeof(ImportLog));
  if (worker::ImportLogDigest(*imports) == channel_->faultImportsDigest) {
    imports_ = std::move(imports);
  }
}

void WorkerProcess::Ended() {
  alive_ = false;
  DWORD exitCode = 0;
  GetExitCodeProcess(process_, &exitCode);
  DrainOutput();
  // The record of a fault first: written from the worker's own memory as it ended, it names the
  // call even where the plug-in wrote over the live state.
  std::optional<worker::Fault> fault;
  snapshot_->faulted = __atomic_load_n(&channel_->faulted, __ATOMIC_SEQ_CST);
  if (exitCode == worker::FaultExit && snapshot_->faulted != 0) {
    std::memcpy(&snapshot_->fault, &channel_->fault, sizeof snapshot_->fault);
    const worker::FaultReading reading = worker::ReadFault(*sent_, *snapshot_);
    if (!reading.fault) Overwritten(reading.wrong);
    fault = reading.fault;
    KeepImportsOfFault();
    const std::string what = DescribeException(Facts(*fault));
    if (fault->activity == worker::Calling && fault->serial != 0) {
      throw WorkerLost(DescribeSerial(fault->serial) + " crashed: " + what, CallOf(fault->serial),
                       IndexOf(fault->serial));
    }
    if (fault->activity == worker::Loading || fault->activity == worker::Unloading) {
      const std::string task = fault->activity == worker::Loading ? "loading " : "unloading ";
      throw WorkerLost(task + FileName(path_) + " crashed: " + what);
    }
  }
  const worker::LiveState live = ReadLive();
  const std::string current = InProgress(live);
  const LONG last = live.lastSerial;
  std::string afterLast;
  if (!DescribeSerial(last).empty()) {
    // On plughost's clock, and only where the worker's figure can be true: the call returned
    // after the worker started and before now.
    const DWORD now = GetTickCount();
    const DWORD since = now - clock_.time.lastReturnedAt;
    afterLast = ", " +
                (since <= now - startedAt_ ? std::to_string(since) + " ms " : std::string()) +
                "after " + DescribeSerial(last) + " returned";
  }
  if (fault && fault->activity == worker::Serving) {
    throw WorkerLost(std::string(ServedText) + " crashed between calls" + afterLast + ": " +
                     DescribeException(Facts(*fault)));
  }
  if (fault) {
    const std::string what = DescribeException(Facts(*fault));
    // Named by the call that started it, where the worker knew it: not by whatever ran when it
    // crashed.
    std::optional<worker::Call> startedBy;
    if (fault->startedBy == 1) startedBy = fault->startingCall;
    const std::string thread =
        startedBy ? "a thread " + CallText(*startedBy) + " started" : "a thread of the plug-in";
    WorkerLost lost =
        !current.empty()
            ? WorkerLost(
                  thread + " crashed during " + current + " (not the one calling it): " + what,
                  CallOf(live.serialInCall), IndexOf(live.serialInCall), true)
            : WorkerLost(thread + " crashed outside any call" + afterLast + ": " + what,
                         std::nullopt, std::nullopt, true);
    lost.threadStartedBy = startedBy;
    lost.threadFault = what;
    throw WorkerLost(std::move(lost));
  }
  const LONG serial = live.activity == worker::Calling ? live.serialInCall : 0;
  const std::string thrown = EscapedCxxException(outputText_);
  const std::string ended =
      (thrown.empty() ? "" : " threw a C++ exception, " + thrown + ", which") +
      std::string(" ended the process (") + DescribeExitCode(exitCode) + ")";
  if (!current.empty()) throw WorkerLost(current + ended, CallOf(serial), IndexOf(serial));
  throw WorkerLost("the plug-in" + ended + " outside any call" + afterLast);
}

std::string WorkerProcess::LoaderException() const {
  if (!loaderException_) return {};
  return DescribeException(Facts(*loaderException_));
}

}  // namespace hostkit
