#pragma once

// The supervisor's reading of what a plug-in worker wrote into their channel. The plug-in runs in
// the worker and can write over the channel, so nothing there is believed unchecked: every read
// is of a private snapshot, checked against the request as the supervisor sent it, and a
// snapshot that does not make sense comes back as an account of what is wrong with it
// ("the reply counts 6749320 calls done of 1 asked"). Windows-free, so it is tested and fuzzed
// natively.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/channel_rules.h"
#include "tools/hostkit/channel/worker_channel.h"
#include "tools/hostkit/supervisor/leftover_reader.h"

namespace hostkit::worker {

struct Reply {
  RunEnd end = RunEnd::None;
  std::uint32_t callsDone = 0;
  bool scratchWritten = false;
  bool loaded = false;
  std::string error;
  std::uint32_t handles = 0;
  bool handlesCounted = false;
  std::uint64_t privateBytes = 0;
  std::optional<Fault> loaderException;
  std::vector<CallProbe> probes;  // one per call done (a reload's is all zeros)
  LeftoverReading leftovers;
  LeftoverReading keyboardHooks;
  // Since the worker started (HoldBack).
  std::uint32_t messagesHeldBack = 0;
  std::array<std::uint32_t, EffectKindEnd> effectsHeldBack{};
  bool servable = false;
};

// Exactly one of the two is set.
struct ReplyReading {
  std::optional<Reply> reply;
  std::string wrong;
};

// The reply to `sent` in `snapshot`, the import log sent with it included. `endRunAsked`: the
// supervisor asked the run to end early. `requestTime`: how long the request took by the
// supervisor's clock, in OwnTimeUnits, from before it was sent to after the reply came: the
// calls' own times, measured within it, add up to no more.
ReplyReading ReadReply(const Request& sent, bool endRunAsked, std::uint64_t requestTime,
                       const Channel& snapshot);

struct LiveState {
  bool taken = false;       // the worker has taken up the request
  std::uint32_t steps = 0;  // its steps in it; 0 until it is taken
  Activity activity = Idle;
  std::uint32_t ownWaits = 0;     // 0 until it is taken
  std::int32_t serialInCall = 0;  // 0, or a serial of the request
  std::int32_t lastSerial = 0;    // 0, or one from `oldestSerial` to the end of the request
};

struct LiveReading {
  std::optional<LiveState> live;
  std::string wrong;
};

// What the worker is doing while `sent` runs, its calls numbered from `oldestSerial` on since it
// started: `snapshot`'s live state, each field checked alone as the worker rewrites them while
// the snapshot is taken, and `clock` as ReadClock read it from the channel itself.
LiveReading ReadLive(const Request& sent, std::int32_t oldestSerial, const Channel& snapshot,
                     const ClockReading& clock);

struct FaultReading {
  std::optional<Fault> fault;
  std::string wrong;
};

// The record of the fault that ended the worker (its exit status FaultExit) during `sent`.
FaultReading ReadFault(const Request& sent, const Channel& snapshot);

// "the plug-in overwrote the worker's memory during HandleKey(0, 7, 1): " and `wrong`. `when`
// ("during HandleKey(0, 7, 1)", "after ... returned") may be empty.
std::string OverwriteAccount(const std::string& when, const std::string& wrong);

}  // namespace hostkit::worker
