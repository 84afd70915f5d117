#pragma once

// What both ends of the channel hold a request and a reply to: the digests the worker repeats
// and writes last, and the rules a request must keep for the worker to run it.

#include <cstdint>
#include <string>

#include "tools/hostkit/channel/worker_channel.h"

namespace hostkit::worker {

// What the worker is told to repeat and what it writes last, so that a request or a reply
// changed on its way is seen (FNV-1a). The request's covers its header and its calls; the
// reply's its header up to the digest and its first callsDone probes (at most MaxCalls).
std::uint32_t RequestDigest(const Request& request);
std::uint32_t ReplyDigest(const ReplyHeader& header, const CallProbe* probes);
// The import log's, which the reply carries: a word at a time, since the log is copied with every
// reply.
std::uint32_t ImportLogDigest(const ImportLog& log);

// Why the worker must not run `request` as it read it; empty when it is well formed.
std::string RequestProblem(const Request& request);

// Whether `stopAt` ends a run after a call that left `probe`.
bool StopsRun(std::uint32_t stopAt, const CallProbe& probe);

// The count of calls `request` asks, whatever its command.
std::uint32_t Asked(const Request& request);

// A field that holds 0 or 1.
bool IsFlag(std::uint32_t value);

}  // namespace hostkit::worker
