#pragma once

// A request and the worker's reply to it in a channel, as the worker writes them, for tests of
// the supervisor's reading to damage.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "tools/hostkit/supervisor/worker_reply.h"

namespace worker_exchange {

using namespace hostkit::worker;

constexpr std::uint32_t RequestNumber = 3;
constexpr std::int32_t FirstSerial = 100;
constexpr std::int32_t OldestSerial = 40;

// A run of `calls` HandleKey calls as the worker replies to it, every call made and clean.
struct Exchange {
  std::unique_ptr<Request> sent = std::make_unique<Request>();
  std::unique_ptr<Channel> channel = std::make_unique<Channel>();
  bool endRunAsked = false;
  // How long the request took by the supervisor's clock.
  std::uint64_t requestTime = OwnTimeUnitsPerSecond;

  explicit Exchange(std::uint32_t calls) {
    sent->command = Command::Calls;
    sent->number = RequestNumber;
    sent->callCount = calls;
    sent->firstSerial = FirstSerial;
    for (std::uint32_t i = 0; i < calls; ++i) sent->calls[i] = {3, 3, {0, i, 1}};
    ReplyHeader& reply = channel->reply;
    reply.number = RequestNumber;
    reply.requestDigest = RequestDigest(*sent);
    reply.end = RunEnd::Completed;
    reply.callsDone = calls;
    reply.loaded = 1;
    for (std::uint32_t i = 0; i < calls; ++i) channel->probes[i] = KeptProbe();
    channel->live.taken = RequestNumber;
    channel->faulted = FaultRecorded;
    channel->fault = {0xC0000005, 2, {1, 8}, 7, Calling, FirstSerial, "Crash.dll+0x15b7", 0, {}};
    Seal();
  }

  static CallProbe KeptProbe() {
    CallProbe probe{};
    probe.ebx = ProbeEbx;
    probe.esi = ProbeEsi;
    probe.edi = ProbeEdi;
    probe.ebp = ProbeEbp;
    probe.fpuEnvironment[2] = 0xFFFF;  // every x87 register empty
    return probe;
  }

  // The digests as the worker writes them over what it holds: damage done before they are made.
  void Seal() const {
    channel->reply.importsDigest = ImportLogDigest(channel->imports);
    channel->reply.digest = ReplyDigest(channel->reply, channel->probes);
  }

  [[nodiscard]] std::string Wrong() const {
    const ReplyReading reading = ReadReply(*sent, endRunAsked, requestTime, *channel);
    EXPECT_NE(reading.reply.has_value(), !reading.wrong.empty());
    return reading.wrong;
  }
};

}  // namespace worker_exchange
