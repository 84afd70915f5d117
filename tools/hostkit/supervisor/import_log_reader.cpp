#include "tools/hostkit/supervisor/import_log_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace hostkit {
namespace {

template <typename T>
T Load(const T& shared) {
  return static_cast<const volatile T&>(shared);
}

std::int32_t NonNegative(std::int32_t count) {
  return std::max(count, 0);
}

bool IsFinder(std::uint32_t finder) {
  return finder >= static_cast<std::uint32_t>(WindowFinder::FindWindowA) &&
         finder <= static_cast<std::uint32_t>(WindowFinder::FindWindowExW);
}

bool IsOrigin(std::uint32_t origin) {
  return origin >= static_cast<std::uint32_t>(KeyOrigin::CallingThread) &&
         origin <= static_cast<std::uint32_t>(KeyOrigin::OtherThread);
}

// False for a kind this reader does not know.
bool Sanitize(LookupText& text) {
  char* const end = std::find(text.text, text.text + LookupTextSize - 1, '\0');
  std::fill(end, text.text + LookupTextSize, '\0');
  switch (static_cast<TextKind>(text.kind)) {
    case TextKind::Text:
    case TextKind::Truncated:
      text.atom = 0;
      return true;
    case TextKind::Atom:
    case TextKind::Null:
    case TextKind::Unreadable:
      std::memset(text.text, 0, sizeof text.text);
      if (static_cast<TextKind>(text.kind) != TextKind::Atom) text.atom = 0;
      return true;
  }
  return false;
}

bool SameLookup(const WindowLookup& a, const WindowLookup& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ReadLookups(const ImportLog& shared, ImportLogReading& reading) {
  const auto claimed =
      std::min<std::int32_t>(NonNegative(Load(shared.lookupsClaimed)), LookupCapacity);
  reading.lookupsDropped = NonNegative(Load(shared.lookupsDropped));
  for (std::int32_t i = 0; i < claimed; ++i) {
    if (Load(shared.lookups[i].published) != 1) continue;
    std::atomic_thread_fence(std::memory_order_acquire);
    WindowLookup lookup{};
    std::memcpy(&lookup, const_cast<const WindowLookup*>(&shared.lookups[i]), sizeof lookup);
    lookup.published = 1;
    if (!IsFinder(lookup.finder) || !Sanitize(lookup.windowClass) || !Sanitize(lookup.title)) {
      continue;
    }
    const auto same = [&](const WindowLookup& kept) { return SameLookup(kept, lookup); };
    if (std::none_of(reading.lookups.begin(), reading.lookups.end(), same)) {
      reading.lookups.push_back(lookup);
    }
  }
}

// Key `sequence` if its slot still holds it, whole.
bool ReadKey(const ImportLog& shared, std::int32_t sequence, SentKey& key) {
  const SentKey& slot = shared.keys[static_cast<std::uint32_t>(sequence - 1) % SentKeyCapacity];
  if (Load(slot.sequence) != sequence) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  key.vk = Load(slot.vk);
  key.scanCode = Load(slot.scanCode);
  key.flags = Load(slot.flags);
  key.released = Load(slot.released) != 0 ? 1 : 0;
  key.origin = Load(slot.origin);
  key.serial = Load(slot.serial);
  key.threadId = Load(slot.threadId);
  key.sentAt = Load(slot.sentAt);
  key.originState = Load(slot.originState);
  key.originReturnedAt = Load(slot.originReturnedAt);
  std::atomic_thread_fence(std::memory_order_acquire);
  key.sequence = sequence;
  if (key.origin != static_cast<std::uint32_t>(KeyOrigin::StartedThread) ||
      key.originState > static_cast<std::uint32_t>(OriginState::Returned)) {
    key.originState = static_cast<std::uint32_t>(OriginState::Unknown);
  }
  if (key.originState != static_cast<std::uint32_t>(OriginState::Returned)) {
    key.originReturnedAt = 0;
  }
  return Load(slot.sequence) == sequence && IsOrigin(key.origin);
}

void ReadKeys(const ImportLog& shared, std::int32_t afterSequence, ImportLogReading& reading) {
  reading.keysSent = NonNegative(Load(shared.keysSent));
  const std::int64_t last = reading.keysSent;
  const std::int64_t first = std::int64_t{NonNegative(afterSequence)} + 1;
  const std::int64_t oldestKept = std::max(first, last - std::int64_t{SentKeyCapacity} + 1);
  reading.keysLost = static_cast<std::int32_t>(std::max<std::int64_t>(oldestKept - first, 0));
  for (std::int64_t sequence = oldestKept; sequence <= last; ++sequence) {
    SentKey key{};
    if (ReadKey(shared, static_cast<std::int32_t>(sequence), key)) {
      reading.keys.push_back(key);
    } else {
      ++reading.keysLost;
    }
  }
}

}  // namespace

ImportLogReading ReadImportLog(const ImportLog& shared, std::int32_t afterSequence,
                               std::int32_t /*afterMessage*/) {
  ImportLogReading reading;
  ReadLookups(shared, reading);
  reading.foregroundQueries = NonNegative(Load(shared.foregroundQueries));
  ReadKeys(shared, afterSequence, reading);
  for (const StartingCall& slot : shared.startingCalls) {
    const std::int32_t serial = Load(slot.serial);
    if (serial > 0 &&
        std::ranges::find(reading.startingCalls, serial) == reading.startingCalls.end()) {
      reading.startingCalls.push_back(serial);
    }
  }
  return reading;
}

std::vector<std::size_t> MatchSeenKeys(const std::vector<SeenKey>& seen,
                                       const std::vector<SentKey>& sent) {
  std::vector<std::size_t> matches;
  matches.reserve(seen.size());
  std::size_t next = 0;
  for (const SeenKey& key : seen) {
    const auto same = [&](const SentKey& candidate) {
      return candidate.vk == key.vk && (candidate.released != 0) == key.released &&
             candidate.serial <= key.newestSerial;
    };
    const auto found =
        std::find_if(sent.begin() + static_cast<std::ptrdiff_t>(next), sent.end(), same);
    if (found == sent.end()) {
      matches.push_back(NotLogged);
      continue;
    }
    matches.push_back(static_cast<std::size_t>(found - sent.begin()));
    next = matches.back() + 1;
  }
  return matches;
}

std::optional<std::uint32_t> PlausibleDelay(std::uint32_t workerStartedAt, std::uint32_t returnedAt,
                                            std::uint32_t sentAt, std::uint32_t now) {
  // Offsets from the worker's start, so that the clock's wrapping changes nothing.
  const std::uint32_t returned = returnedAt - workerStartedAt;
  const std::uint32_t sent = sentAt - workerStartedAt;
  if (returned > sent || sent > now - workerStartedAt) return std::nullopt;
  return sent - returned;
}

}  // namespace hostkit
