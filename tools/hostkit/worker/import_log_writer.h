#pragma once

// Writing an ImportLog from any number of threads at once, without locks: each record claims
// its slot with an atomic counter and is published once written.

#include <optional>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

// Empties the log: no lookups, no keys, no messages, no queries. Not while hooks may write to it.
void ClearImportLog(ImportLog& log);

// Keeps a lookup unless an equal one is kept already (two threads recording the same lookup at
// the same moment may both keep it; ReadImportLog drops the second) or no slot is left (then it
// is counted as dropped).
void RecordWindowLookup(ImportLog& log, WindowFinder finder, const LookupText& windowClass,
                        const LookupText& title);

void CountForegroundQuery(ImportLog& log);

// Gives `key` the next sequence number, which this returns, and puts it in the ring.
std::int32_t RecordSentKey(ImportLog& log, const SentKey& key);

// The same for a message, copied whole whatever its `sequence` says.
std::int32_t RecordSentMessage(ImportLog& log, const SentMessage& message);

// Records `effect`, its sequence number given here; returns that number.
std::int32_t RecordEffect(ImportLog& log, const Effect& effect);
// Keeps `effect`, the first at its place, in the next of the new places' slots while any is left.
void RecordNewPlace(ImportLog& log, const Effect& effect);

// That call `serial` started a thread, and that it returned at `tick`: from the thread that
// makes the calls only, the return after every call (nothing unless it started one).
void RecordStartingCall(ImportLog& log, std::int32_t serial);
void RecordStartingCallReturn(ImportLog& log, std::int32_t serial, std::uint32_t tick);

// What is kept of call `serial`, whole, from any thread; nothing when it is not kept.
std::optional<StartingCall> FindStartingCall(ImportLog& log, std::int32_t serial);

}  // namespace hostkit
