/*
 * Puts what this thread sends down to an export call. A message served on the calling thread goes
 * to the call behind it. Otherwise it goes to the calling thread's call in progress, then to a
 * started thread's starting call, and failing both to another thread. ReadOrigin looks the chosen
 * call up in the import log to say whether it still runs or has returned, and when.
 */
#include "tools/hostkit/worker/send_attribution.h"

#include <windows.h>

#include "tools/hostkit/worker/call_cause.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/served_messages.h"

namespace hostkit {
namespace {

// Where call `serial`, which started this thread's line, stands now.
void ReadOrigin(ImportLog& log, long serial, SendAttribution& by) {
  by.originState = static_cast<std::uint32_t>(OriginState::Unknown);
  // A serial not found in the log but equal to the call now in progress is still running; serial 0
  // stays Unknown.
  if (const auto call = FindStartingCall(log, static_cast<std::int32_t>(serial))) {
    by.originState = static_cast<std::uint32_t>(call->returned != 0 ? OriginState::Returned
                                                                    : OriginState::Running);
    by.originReturnedAt = call->returned != 0 ? call->returnedAt : 0;
  } else if (serial != 0 && SerialInCall() == serial) {
    by.originState = static_cast<std::uint32_t>(OriginState::Running);
  }
}

}  // namespace

SendAttribution AttributeThisThread(ImportLog& log) {
  // Zeroed, so a field a branch leaves unset reads 0, such as an OtherThread's serial.
  SendAttribution by{};
  by.threadId = GetCurrentThreadId();
  const ThreadOrigin& origin = ThisThreadOrigin();
  // A call in progress on the calling thread, even one made while serving, takes precedence over
  // what is being served.
  const std::optional<ServedCause> served =
      OnCallingThread() && SerialInCall() == 0 ? CauseBeingServed() : std::nullopt;
  if (served && served->serial == ServingAfterCall()) {
    // Served right after its own call, before the next: that call's, as the host runs it.
    by.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    by.serial = static_cast<std::int32_t>(served->serial);
  } else if (served) {
    by.origin = served->origin;
    by.serial = static_cast<std::int32_t>(served->serial);
    ReadOrigin(log, served->serial, by);
  } else if (OnCallingThread()) {
    by.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    by.serial = static_cast<std::int32_t>(SerialInCall());
  } else if (origin.started) {
    by.origin = static_cast<std::uint32_t>(KeyOrigin::StartedThread);
    by.serial = static_cast<std::int32_t>(origin.serial);
    ReadOrigin(log, origin.serial, by);
  } else {
    by.origin = static_cast<std::uint32_t>(KeyOrigin::OtherThread);
  }
  return by;
}

}  // namespace hostkit
