#pragma once

// How plughost learns that a plug-in's worker is gone: the one exception every request of it may
// throw.

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

#include "tools/hostkit/channel/worker_channel.h"

namespace hostkit {

// The worker crashed, hung, ended, or had its memory overwritten by the plug-in: what() is the
// one-line account, naming the call in
// progress ("HandleKey(0, 5, 1) ended the process (exit code 3)"). The worker is gone.
class WorkerLost : public std::runtime_error {
 public:
  explicit WorkerLost(const std::string& account, std::optional<worker::Call> call = std::nullopt,
                      std::optional<std::size_t> index = std::nullopt, bool otherThread = false)
      : std::runtime_error(account), call(call), index(index), otherThread(otherThread) {}
  std::optional<worker::Call> call;  // the export call in progress, if it was one
  std::optional<std::size_t> index;  // and its place among the calls of the request
  bool otherThread = false;          // a thread other than the calling one faulted
  // With otherThread: the call that started the faulting thread's line, where the worker knew
  // it, and the fault in words ("access violation executing X.dll+0x1234 (unloaded)").
  std::optional<worker::Call> threadStartedBy;
  std::string threadFault;
};

}  // namespace hostkit
