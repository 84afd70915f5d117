#pragma once

// An ImportLog read from memory another process writes: nothing in it is trusted. Counts are
// clamped, texts cut at their last byte, records of unknown kinds and keys half written or
// already overwritten left out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

struct ImportLogReading {
  std::vector<WindowLookup> lookups;  // published ones, each once, in the order they came
  std::int32_t lookupsDropped = 0;
  std::int32_t foregroundQueries = 0;
  std::vector<SentKey> keys;  // those after `afterSequence` still readable, in order
  std::int32_t keysLost = 0;  // those after `afterSequence` not readable any more
  std::int32_t keysSent = 0;  // the last sequence number: the next read's `afterSequence`
  // The calls that started threads, those still kept, each once.
  std::vector<std::int32_t> startingCalls;
  // As `keys`, after `afterMessage`: texts cut at their last byte, kinds this reader does not
  // know left out.
  std::vector<SentMessage> messages;
  std::int32_t messagesLost = 0;
  std::int32_t messagesSent = 0;
  // As `keys`, after `afterEffect`: texts cut at their last byte, kinds this reader does not know
  // left out.
  std::vector<Effect> effects;
  std::int32_t effectsLost = 0;
  std::int32_t effectsRecorded = 0;
  // The first write or start at each place, those written whole, in order; and how many places
  // came past the slots.
  std::vector<Effect> newPlaces;
  std::int32_t newPlacesNotKept = 0;
};

ImportLogReading ReadImportLog(const ImportLog& shared, std::int32_t afterSequence = 0,
                               std::int32_t afterMessage = 0, std::int32_t afterEffect = 0);
// The effects alone, into `reading`: for a reader that takes them after each request.
void ReadEffects(const ImportLog& shared, std::int32_t afterEffect, ImportLogReading& reading);

// A key as a keyboard hook saw it, with the newest call the hook knew of then: the one in
// progress, or else the last that had returned (0 for none).
struct SeenKey {
  std::uint32_t vk;
  bool released;
  std::int32_t newestSerial;
};

inline constexpr std::size_t NotLogged = SIZE_MAX;

// For each of `seen`, in the order the hook saw them, the index in `sent` (in the order they were
// sent) of the same key, or NotLogged: matched in order, each sent key at most once, and never to
// a key of a call the hook had not yet seen start, since none can be seen before it is sent.
std::vector<std::size_t> MatchSeenKeys(const std::vector<SeenKey>& seen,
                                       const std::vector<SentKey>& sent);

// How long after its call returned a key was sent, from the worker's GetTickCount() figures;
// nothing unless the worker's start, the return, the sending and `now` (the reader's
// GetTickCount()) come in that order, as they must on the one clock.
std::optional<std::uint32_t> PlausibleDelay(std::uint32_t workerStartedAt, std::uint32_t returnedAt,
                                            std::uint32_t sentAt, std::uint32_t now);

}  // namespace hostkit
