// Feeds arbitrary bytes to the supervisor's reading of a worker's channel, as a plug-in that
// writes over the channel could leave it: no read may go out of bounds or overflow, and a reply
// accepted must hang together with its request.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "tools/hostkit/supervisor/worker_reply.h"
#include "tools/hostkit/words/leftover_text.h"

namespace {

using namespace hostkit::worker;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The first bytes shape the request (at most 15 calls); the rest is laid over the channel.
constexpr std::size_t RequestBytes = 4;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto sent = std::make_unique<Request>();
  static const auto channel = std::make_unique<Channel>();
  if (size < RequestBytes) return 0;
  std::memset(sent.get(), 0, offsetof(Request, calls));
  sent->command = static_cast<Command>(data[0] % CommandCount);
  sent->number = data[1];
  sent->callCount = data[2] % 16;
  sent->stopAt = data[3] % 4;
  sent->firstSerial = 1000;
  for (std::uint32_t i = 0; i < sent->callCount; ++i) {
    sent->calls[i] = {(data[2] >> 4) + i == 7 ? ReloadFunction : i % ExportCount, 3, {0, i, 1}};
  }
  // The live state from the first bytes, then the reply's header, the fault record and the first
  // probes. Only what a reading can reach is cleared: the channel is large, the inputs are not.
  const std::uint8_t* rest = data + RequestBytes;
  std::size_t left = size - RequestBytes;
  const std::size_t liveBytes = std::min(left, sizeof(Live));
  std::memset(&channel->live, 0, sizeof(Live));
  std::memcpy(&channel->live, rest, liveBytes);
  rest += liveBytes;
  left -= liveBytes;
  const std::size_t from = offsetof(Channel, reply);
  const std::size_t reached = offsetof(Channel, probes) + 16 * sizeof(CallProbe) - from;
  auto* overlaid = reinterpret_cast<std::uint8_t*>(channel.get()) + from;
  std::memset(overlaid, 0, reached);
  std::memcpy(overlaid, rest, std::min(left, reached));
  // Sometimes sealed as the worker would, so that the checks after the digests are reached.
  if ((data[3] & 4) != 0) {
    channel->reply.callsDone %= 16;
    channel->reply.number = sent->number;
    channel->reply.requestDigest = RequestDigest(*sent);
    channel->reply.importsDigest = ImportLogDigest(channel->imports);
    channel->reply.digest = ReplyDigest(channel->reply, channel->probes);
  }

  // Up to a quarter of a second, or as long as a clock can count.
  const std::uint64_t requestTime =
      (data[3] & 16) != 0 ? UINT64_MAX : std::uint64_t{data[1]} * OwnTimeUnitsPerMs;
  const ReplyReading reply = ReadReply(*sent, (data[3] & 8) != 0, requestTime, *channel);
  Require(reply.reply.has_value() == reply.wrong.empty());
  if (reply.reply) {
    for (const CallProbe& probe : reply.reply->probes) {
      Require(requestTime == UINT64_MAX || probe.ownTime <= requestTime + OwnTimeUnitsPerMs);
    }
    const std::uint32_t asked = sent->command == Command::Calls ? sent->callCount : 0;
    Require(reply.reply->callsDone <= asked);
    Require(reply.reply->probes.size() == reply.reply->callsDone);
    const hostkit::LeftoverReading& leftovers = reply.reply->leftovers;
    Require(leftovers.items.size() <= hostkit::LeftoverCapacity);
    for (const hostkit::Leftover& leftover : leftovers.items) {
      (void)hostkit::LeftoverText(leftover, leftovers.module, "HandleKey(0, 5, 1)");
    }
  }
  const LiveReading live = ReadLive(*sent, 10, *channel, hostkit::ReadClock(channel->live.clock));
  Require(live.live.has_value() == live.wrong.empty());
  const FaultReading fault = ReadFault(*sent, *channel);
  Require(fault.fault.has_value() == fault.wrong.empty());
  (void)RequestProblem(*sent);
  return 0;
}
