#pragma once

// An ImportLog read from memory another process writes: nothing in it is trusted. Counts are
// clamped, texts cut at their last byte, records of unknown kinds and keys half written or
// already overwritten left out.

#include <cstdint>
#include <vector>

#include "tools/hostkit/import_log.h"

namespace hostkit {

struct ImportLogReading {
  std::vector<WindowLookup> lookups;  // published ones, each once, in the order they came
  std::int32_t lookupsDropped = 0;
  std::int32_t foregroundQueries = 0;
  std::vector<SentKey> keys;  // those after `afterSequence` still readable, in order
  std::int32_t keysLost = 0;  // those after `afterSequence` not readable any more
  std::int32_t keysSent = 0;  // the last sequence number: the next read's `afterSequence`
};

ImportLogReading ReadImportLog(const ImportLog& shared, std::int32_t afterSequence = 0);

}  // namespace hostkit
