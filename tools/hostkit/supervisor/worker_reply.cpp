/*
 * Checks a snapshot of the channel that a plug-in worker wrote against the request the supervisor
 * sent, and turns it into a Reply, a LiveState or a Fault, or else into an account of the first
 * thing found wrong. ReadReply runs its checks in a fixed order: overwrite marker, call count,
 * number, request digest, run end, flags, error text, loader exception, leftovers, both digests,
 * then times. It copies fields out only once all of them pass. ReadLive checks each live field on
 * its own and takes the call serials from the separately read clock. ReadFault shares
 * FaultProblem's checks with the loader's exception.
 */
#include "tools/hostkit/supervisor/worker_reply.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/hostkit/supervisor/leftover_reader.h"
#include "tools/strings/hex.h"
#include "tools/strings/terminated.h"

namespace hostkit::worker {
namespace {

// An exception record holds at most this many parameters.
constexpr std::uint32_t MaxExceptionParameters = 15;

// A serial belongs to the request when it lies from firstSerial up to firstSerial + Asked,
// exclusive: with firstSerial 40 and three calls asked, 40, 41 and 42 do. The difference is taken
// in 64 bits so that a serial near either end of int32 cannot wrap into range.
bool InRequest(const Request& request, std::int32_t serial) {
  const std::int64_t offset = std::int64_t{serial} - request.firstSerial;
  return offset >= 0 && offset < Asked(request);
}

// Returns the first field of the record that is out of range, with `what` as its subject, or an
// empty string when all pass; serial 0 stands for no call and passes.
std::string FaultProblem(const Request& sent, const Fault& fault, const char* what) {
  if (fault.activity < 0 || fault.activity >= ActivityCount) {
    return std::string(what) + " gives activity " + std::to_string(fault.activity) +
           ", which the worker has not";
  }
  if (fault.serial != 0 && !InRequest(sent, fault.serial)) {
    return std::string(what) + " names call " + std::to_string(fault.serial) +
           ", which is not of the request";
  }
  if (fault.parameterCount > MaxExceptionParameters) {
    return std::string(what) + " counts " + std::to_string(fault.parameterCount) + " parameters";
  }
  // The location must hold a NUL within its own buffer, so it can later be read as a C string
  // without running past the field.
  if (!strings::Terminated(fault.location, sizeof fault.location)) {
    return std::string(what) + "'s place of the fault has no end";
  }
  // startedBy may be only 0 or 1; when it is 1, the starting call must name an existing export and
  // carry no more than MaxArguments arguments.
  if (fault.startedBy > 1 || (fault.startedBy == 1 && (fault.startingCall.function >= ExportCount ||
                                                       fault.startingCall.count > MaxArguments))) {
    return std::string(what) + " puts the thread down to a call of nothing";
  }
  return {};
}

// Whether header.end agrees with what the request and the probes of the calls done allow.
// ReadReply has already bounded done by asked, so sent.calls[done - 1] is read only when done is
// not 0, and sent.calls[done] only when done differs from asked.
std::string EndProblem(const Request& sent, bool endRunAsked, const ReplyHeader& header,
                       const CallProbe* probes) {
  const std::uint32_t asked = Asked(sent);
  const std::uint32_t done = header.callsDone;
  const auto endText = [&] {
    return " after " + std::to_string(done) + " of " + std::to_string(asked) + " calls";
  };
  switch (header.end) {
    case RunEnd::Completed:
      if (done != asked) return "the reply says the run was completed" + endText();
      return {};
    // A stop must come from the last call done, which must not be a reload and whose probe must
    // meet the stopAt rule; with done 0 there is no call that could have stopped the run.
    case RunEnd::Stopped:
      if (done == 0 || sent.calls[done - 1].function == ReloadFunction ||
          !StopsRun(sent.stopAt, probes[done - 1])) {
        return "the reply says a call ended the run" + endText() + ", and none did";
      }
      return {};
    // The failed reload is the call at index done, which is not counted as done, and it must leave
    // nothing loaded.
    case RunEnd::LoadFailed:
      if (done == asked || sent.calls[done].function != ReloadFunction || header.loaded != 0) {
        return "the reply says a reload failed" + endText() + ", and none did";
      }
      return {};
    case RunEnd::NotLoaded:
      if (done == asked || sent.calls[done].function == ReloadFunction) {
        return "the reply says nothing was loaded to call" + endText();
      }
      return {};
    // Accepted only when the supervisor asked the run to end and calls were still left.
    case RunEnd::CutShort:
      if (!endRunAsked || done == asked) {
        return "the reply says the run was cut short" + endText() + ", and plughost did not ask";
      }
      return {};
    // Only an optional export, at an index of RequiredExportCount or above, can be missing, and
    // only while the plug-in is loaded.
    case RunEnd::NotExported:
      if (done == asked || sent.calls[done].function == ReloadFunction ||
          sent.calls[done].function < RequiredExportCount || header.loaded == 0) {
        return "the reply says the export of the next call is missing" + endText() +
               ", and it cannot be";
      }
      return {};
    // None, and any value outside the enum, fall through to the account below.
    case RunEnd::None:
      break;
  }
  return "the reply gives " + std::to_string(static_cast<std::uint32_t>(header.end)) +
         " as why the run ended, which is no reason the worker has";
}

// The two clocks are one, read in this order: supervisor, worker, worker, supervisor. The slack
// covers rounding.
constexpr std::uint64_t TimeSlack = OwnTimeUnitsPerMs;

// For example, 1.5 times OwnTimeUnitsPerSecond prints as "1.500 s".
std::string SecondsOf(std::uint64_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s",
                static_cast<double>(time) / static_cast<double>(OwnTimeUnitsPerSecond));
  return text;
}

// The calls' own times are measured within the request, so their sum may exceed requestTime only
// by TimeSlack.
std::string TimeProblem(std::uint32_t callsDone, const CallProbe* probes,
                        std::uint64_t requestTime) {
  // requestTime is capped at half of UINT64_MAX so that adding TimeSlack cannot wrap.
  const std::uint64_t limit = std::min(requestTime, UINT64_MAX / 2) + TimeSlack;
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < callsDone; ++i) {
    // Each capped, so that no sum wraps.
    total += std::min(probes[i].ownTime, limit + 1);
    if (total > limit) {
      return "the reply's call times add up to more than the " + SecondsOf(requestTime) +
             " its request took";
    }
  }
  return {};
}

}  // namespace

// Each check may rely on those before it: callsDone is bounded by asked before EndProblem and
// TimeProblem index the probes, and only the first failure is reported.
ReplyReading ReadReply(const Request& sent, bool endRunAsked, std::uint64_t requestTime,
                       const Channel& snapshot) {
  const ReplyHeader& header = snapshot.reply;
  const std::uint32_t asked = Asked(sent);
  const auto wrong = [](std::string text) { return ReplyReading{std::nullopt, std::move(text)}; };
  // A set overwrite marker makes the rest of the header meaningless, so it is checked first.
  if (header.stateOverwritten != 0) {
    return wrong("the worker's own state, which its reply is made of, was written over");
  }
  if (header.callsDone > asked) {
    return wrong("the reply counts " + std::to_string(header.callsDone) + " calls done of " +
                 std::to_string(asked) + " asked");
  }
  if (header.number != sent.number) {
    return wrong("the reply is numbered " + std::to_string(header.number) + ", its request " +
                 std::to_string(sent.number));
  }
  // The worker's digest of the request it read must match the digest of plughost's own copy, which
  // catches a request changed in the channel before the worker read it.
  if (header.requestDigest != RequestDigest(sent)) {
    return wrong("the worker read a request other than the one plughost sent");
  }
  // The run-end rules apply only to a Calls request; no other command is checked for them.
  if (sent.command == Command::Calls) {
    if (std::string problem = EndProblem(sent, endRunAsked, header, snapshot.probes);
        !problem.empty()) {
      return wrong(problem);
    }
  }
  // Each of these must be a flag as IsFlag defines it; any other value is reported in hex under
  // its name.
  for (const auto& [value, name] :
       {std::pair{header.scratchWritten, "scratch-written"}, std::pair{header.loaded, "loaded"},
        std::pair{header.handlesCounted, "handles-counted"},
        std::pair{header.loaderRaised, "loader-raised"}}) {
    if (!IsFlag(value)) {
      return wrong("the reply's " + std::string(name) + " flag is " + strings::Hex(value, 8));
    }
  }
  if (!strings::Terminated(header.error, sizeof header.error)) {
    return wrong("the reply's error text has no end");
  }
  // The loader exception is checked only when loaderRaised says one exists; otherwise it is not
  // copied out either.
  if (header.loaderRaised != 0) {
    if (std::string problem = FaultProblem(sent, header.loaderException, "the loader's exception");
        !problem.empty()) {
      return wrong(problem);
    }
  }
  // Both lists are read and checked by ReadLeftovers, and the first one that is wrong ends the
  // reading.
  LeftoverReading leftovers = ReadLeftovers(header.leftovers, ExportCount);
  if (!leftovers.wrong.empty()) return wrong(leftovers.wrong);
  LeftoverReading keyboardHooks = ReadLeftovers(header.keyboardHooks, ExportCount);
  if (!keyboardHooks.wrong.empty()) return wrong(keyboardHooks.wrong);
  // A header or probe that does not match the digest the worker wrote is refused.
  if (header.digest != ReplyDigest(header, snapshot.probes)) {
    return wrong("the reply does not match its digest");
  }
  if (header.importsDigest != ImportLogDigest(snapshot.imports)) {
    return wrong("the log of what the plug-in looked for and sent does not match its digest");
  }
  // Checked after the digests, so the probe times summed here are those the digest covers.
  if (std::string problem = TimeProblem(header.callsDone, snapshot.probes, requestTime);
      !problem.empty()) {
    return wrong(problem);
  }
  Reply reply;
  reply.end = header.end;
  reply.callsDone = header.callsDone;
  reply.scratchWritten = header.scratchWritten != 0;
  reply.loaded = header.loaded != 0;
  reply.error = header.error;
  reply.handles = header.handles;
  reply.handlesCounted = header.handlesCounted != 0;
  reply.privateBytes = header.privateBytes;
  if (header.loaderRaised != 0) reply.loaderException = header.loaderException;
  // Only the first callsDone probes are copied, a count already bounded by asked.
  reply.probes.assign(snapshot.probes, snapshot.probes + header.callsDone);
  reply.leftovers = std::move(leftovers);
  reply.keyboardHooks = std::move(keyboardHooks);
  reply.messagesHeldBack = header.messagesHeldBack;
  reply.servable = header.servable != 0;
  std::copy(std::begin(header.effectsHeldBack), std::end(header.effectsHeldBack),
            reply.effectsHeldBack.begin());
  return {std::move(reply), {}};
}

// taken may be the request's number or the one before it, since the worker may not have taken the
// request up yet; steps and ownWaits are checked and kept only once it is taken.
LiveReading ReadLive(const Request& sent, std::int32_t oldestSerial, const Channel& snapshot,
                     const ClockReading& clock) {
  const Live& live = snapshot.live;
  const auto wrong = [](std::string text) { return LiveReading{std::nullopt, std::move(text)}; };
  const std::uint32_t taken = live.taken;
  const std::uint32_t steps = live.steps;
  // For example, with sent.number 12, taken 11 means the request is not taken yet and taken 12
  // means it is; any other value is refused.
  if (taken != sent.number && taken != sent.number - 1) {
    return wrong("the worker says it took up request " + std::to_string(taken) +
                 ", plughost's being " + std::to_string(sent.number));
  }
  const bool isTaken = taken == sent.number;
  if (isTaken && steps > StepLimit(Asked(sent))) {
    return wrong("the worker counts " + std::to_string(steps) + " steps in a request of " +
                 std::to_string(Asked(sent)) + " calls");
  }
  const std::uint32_t ownWaits = live.ownWaits;
  if (isTaken && ownWaits > OwnWaitLimit) {
    return wrong("the worker counts " + std::to_string(ownWaits) +
                 " waits of its own in a request");
  }
  const std::int32_t activity = live.activity;
  if (activity < 0 || activity >= ActivityCount) {
    return wrong("the worker's activity reads " + std::to_string(activity) + ", which it has not");
  }
  // A damaged clock is refused before either of its serials is used.
  if (clock.state == ClockState::Damaged) {
    return wrong("the call clock does not match its check (call " +
                 std::to_string(clock.time.serialInCall) + " in progress, " +
                 std::to_string(clock.time.lastSerial) + " returned last)");
  }
  // Rewritten under every read: no call known, rather than one guessed.
  const std::int32_t inCall = clock.time.serialInCall;
  if (inCall != 0 && !InRequest(sent, inCall)) {
    return wrong("the call in progress reads " + std::to_string(inCall) +
                 ", which is not of the request");
  }
  // The last call returned may be from an earlier request since the worker started, so its lower
  // bound is oldestSerial; with oldestSerial 1, firstSerial 40 and three calls, 1 through 42 pass
  // and 43 does not.
  const std::int32_t last = clock.time.lastSerial;
  const std::int64_t end = std::int64_t{sent.firstSerial} + Asked(sent);
  if (last != 0 && (last < oldestSerial || last >= end)) {
    return wrong("the last call returned reads " + std::to_string(last) +
                 ", which the worker was never asked");
  }
  // While the request is not taken, steps and ownWaits are given as 0.
  return {LiveState{isTaken, isTaken ? steps : 0, static_cast<Activity>(activity),
                    isTaken ? ownWaits : 0, inCall, last},
          {}};
}

// Only a record marked FaultRecorded is read; the fault is copied out of the snapshot before it is
// checked and returned.
FaultReading ReadFault(const Request& sent, const Channel& snapshot) {
  const auto wrong = [](std::string text) { return FaultReading{std::nullopt, std::move(text)}; };
  if (snapshot.faulted != FaultRecorded) {
    return wrong("the worker ended as after a fault, and its record of the fault is marked " +
                 strings::Hex(snapshot.faulted, 8));
  }
  const Fault fault = snapshot.fault;
  if (std::string problem = FaultProblem(sent, fault, "the record of the fault");
      !problem.empty()) {
    return wrong(problem);
  }
  return {fault, {}};
}

// An empty `when` drops its leading space too, giving "the plug-in overwrote the worker's memory:
// " followed by `wrong`.
std::string OverwriteAccount(const std::string& when, const std::string& wrong) {
  return "the plug-in overwrote the worker's memory" + (when.empty() ? "" : " " + when) + ": " +
         wrong;
}

}  // namespace hostkit::worker
