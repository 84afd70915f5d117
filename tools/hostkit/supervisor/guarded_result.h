#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/hostkit/channel/call_messages.h"
#include "tools/hostkit/channel/call_probe.h"

namespace hostkit {

// What one guarded call into a plug-in returned.
struct GuardedResult {
  std::uint32_t value;
  std::string breach;  // what the callee did against the cdecl contract; empty when nothing
  // The window messages it sent from the calling thread, as the worker tallied them: unchecked
  // numbers, to be read as untrusted.
  CallMessages messages{};
  // Its own time, in OwnTimeUnits, as the worker measured it around the call: no more than the
  // request it came in took by plughost's clock.
  std::uint64_t ownTime = 0;
};

// A call of an optional export the plug-in lacks: refused, never made. The plug-in is as it was.
class NotExported : public std::logic_error {
 public:
  explicit NotExported(const std::string& function)
      : std::logic_error(function + " is not exported") {}
};

}  // namespace hostkit
