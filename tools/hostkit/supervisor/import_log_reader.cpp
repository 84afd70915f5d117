/*
 * Copies an ImportLog that another process writes into an ImportLogReading, checking each piece
 * before keeping it. ReadImportLog reads the window lookups, the counters, the key, message and
 * effect rings and the serials of starting calls, and ReadEffects reads the effects and the
 * new-place slots alone. ReadRing walks each ring from just after the caller's last sequence up to
 * the writer's count. A per-slot reader checks the slot's sequence before and after the copy, so
 * records the writer rewrote in between, or whose enumerations are unknown, are counted as lost.
 * MatchSeenKeys and PlausibleDelay then relate keys a hook saw to the keys read here.
 */
#include "tools/hostkit/supervisor/import_log_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tools/hostkit/words/message_text.h"

namespace hostkit {
namespace {

template <typename T>
T Load(const T& shared) {
  // Reading through a volatile reference makes each call load the value from the shared memory
  // afresh, instead of reusing a value the compiler already holds.
  return static_cast<const volatile T&>(shared);
}

std::int32_t NonNegative(std::int32_t count) {
  // Counts written by the other process may be negative, and those count as 0.
  return std::max(count, 0);
}

bool IsFinder(std::uint32_t finder) {
  // Accepts exactly the values from FindWindowA to FindWindowExW inclusive. The comparison is
  // unsigned, so any value outside that range fails.
  return finder >= static_cast<std::uint32_t>(WindowFinder::FindWindowA) &&
         finder <= static_cast<std::uint32_t>(WindowFinder::FindWindowExW);
}

bool IsOrigin(std::uint32_t origin) {
  return origin >= static_cast<std::uint32_t>(KeyOrigin::CallingThread) &&
         origin <= static_cast<std::uint32_t>(KeyOrigin::PostedMessage);
}

// False for a kind this reader does not know.
bool Sanitize(LookupText& text) {
  // The search stops one byte short of the end, so a text with no zero gets its last byte zeroed.
  // Every byte after the first zero is cleared as well, which lets SameLookup compare equal texts
  // byte for byte.
  char* const end = std::find(text.text, text.text + LookupTextSize - 1, '\0');
  std::fill(end, text.text + LookupTextSize, '\0');
  // A kind outside the five listed falls out of the switch and returns false, and ReadLookups then
  // drops the lookup.
  switch (static_cast<TextKind>(text.kind)) {
    case TextKind::Text:
    case TextKind::Truncated:
      // Text kinds carry no atom, so any atom the writer left is zeroed.
      text.atom = 0;
      return true;
    case TextKind::Atom:
    case TextKind::Null:
    case TextKind::Unreadable:
      // These kinds carry no text, and only Atom keeps its atom number.
      std::memset(text.text, 0, sizeof text.text);
      if (static_cast<TextKind>(text.kind) != TextKind::Atom) text.atom = 0;
      return true;
  }
  return false;
}

bool SameLookup(const WindowLookup& a, const WindowLookup& b) {
  // Relies on ReadLookups having fixed the published flag and sanitized both texts of each side
  // before any comparison.
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void ReadLookups(const ImportLog& shared, ImportLogReading& reading) {
  // The writer claims slots by raising lookupsClaimed, which may go past the capacity. Only the
  // first LookupCapacity slots exist.
  const auto claimed =
      std::min<std::int32_t>(NonNegative(Load(shared.lookupsClaimed)), LookupCapacity);
  reading.lookupsDropped = NonNegative(Load(shared.lookupsDropped));
  for (std::int32_t i = 0; i < claimed; ++i) {
    // A claimed slot whose flag is not yet 1 is still being written, and is skipped in this
    // reading.
    if (Load(shared.lookups[i].published) != 1) continue;
    // The acquire fence keeps the copy below from being read before the flag, so the copy sees
    // what the writer stored before publishing.
    std::atomic_thread_fence(std::memory_order_acquire);
    WindowLookup lookup{};
    std::memcpy(&lookup, const_cast<const WindowLookup*>(&shared.lookups[i]), sizeof lookup);
    // The slot's flag may have changed since it was checked. Fixing it at 1 keeps the flag from
    // making two copies of one lookup compare unequal.
    lookup.published = 1;
    if (!IsFinder(lookup.finder) || !Sanitize(lookup.windowClass) || !Sanitize(lookup.title)) {
      continue;
    }
    const auto same = [&](const WindowLookup& kept) { return SameLookup(kept, lookup); };
    // Duplicates are found by a linear scan, so the first copy keeps its place. The cost is
    // quadratic in the lookups kept, which LookupCapacity bounds.
    if (std::none_of(reading.lookups.begin(), reading.lookups.end(), same)) {
      reading.lookups.push_back(lookup);
    }
  }
}

bool IsSender(std::uint32_t sender) {
  return sender >= static_cast<std::uint32_t>(MessageSender::PostMessageA) &&
         sender <= static_cast<std::uint32_t>(MessageSender::BroadcastSystemMessageExW);
}

// Where the call behind a deferred origin stood is that origin's to say only.
template <typename Sent>
void KeepOriginOfDeferred(Sent& sent) {
  // An origin that is not deferred has no state of its own, and a state past Returned is unknown.
  // Both become Unknown.
  if (!IsDeferredOrigin(sent.origin) ||
      sent.originState > static_cast<std::uint32_t>(OriginState::Returned)) {
    sent.originState = static_cast<std::uint32_t>(OriginState::Unknown);
  }
  // A return time means something only in the Returned state; in any other state it is zeroed.
  if (sent.originState != static_cast<std::uint32_t>(OriginState::Returned)) {
    sent.originReturnedAt = 0;
  }
}

// Key `sequence` from its slot, if the slot still holds it, whole.
bool ReadKey(const SentKey& slot, std::int32_t sequence, SentKey& key) {
  // The sequence is checked before and after the fields are loaded. If the writer reuses the slot
  // for a later key in between, the second check fails and ReadRing counts the key as lost.
  if (Load(slot.sequence) != sequence) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  key.vk = Load(slot.vk);
  key.scanCode = Load(slot.scanCode);
  key.flags = Load(slot.flags);
  // Any nonzero value becomes 1.
  key.released = Load(slot.released) != 0 ? 1 : 0;
  key.origin = Load(slot.origin);
  key.serial = Load(slot.serial);
  key.threadId = Load(slot.threadId);
  key.sentAt = Load(slot.sentAt);
  key.originState = Load(slot.originState);
  key.originReturnedAt = Load(slot.originReturnedAt);
  std::atomic_thread_fence(std::memory_order_acquire);
  key.sequence = sequence;
  KeepOriginOfDeferred(key);
  return Load(slot.sequence) == sequence && IsOrigin(key.origin);
}

PointerPlace KnownPlace(std::uint32_t place) {
  // Place values past OtherMemory become None, so a reading holds only known PointerPlace values.
  return place <= static_cast<std::uint32_t>(PointerPlace::OtherMemory)
             ? static_cast<PointerPlace>(place)
             : PointerPlace::None;
}

// False for a sender or an origin this reader does not know.
bool Sanitize(SentMessage& message) {
  if (!IsSender(message.sender) || !IsOrigin(message.origin)) return false;
  message.succeeded = message.succeeded != 0 ? 1 : 0;
  message.wParamPlace = static_cast<std::uint32_t>(KnownPlace(message.wParamPlace));
  message.lParamPlace = static_cast<std::uint32_t>(KnownPlace(message.lParamPlace));
  // A name is kept only for a registered message, cut at its last byte. For any other message the
  // whole buffer is zeroed from its start.
  char* const nameEnd =
      IsRegisteredMessage(message.message)
          ? std::find(message.registeredName, message.registeredName + MessageNameSize - 1, '\0')
          : message.registeredName;
  std::fill(nameEnd, message.registeredName + MessageNameSize, '\0');
  std::size_t carriedBytes = 0;
  // Read keeps the smaller of dataSize and MessageDataBytes bytes, and Unreadable keeps no bytes
  // but keeps its tag and size. Any other value becomes None with no tag or size.
  switch (static_cast<CarriedData>(message.carried)) {
    case CarriedData::Read:
      carriedBytes = std::min<std::size_t>(message.dataSize, MessageDataBytes);
      break;
    case CarriedData::Unreadable:
      break;
    case CarriedData::None:
    default:
      message.carried = static_cast<std::uint32_t>(CarriedData::None);
      message.dataTag = 0;
      message.dataSize = 0;
      break;
  }
  // Bytes past those kept are zeroed, so nothing beyond the declared data is carried into the
  // reading.
  std::fill(message.data + carriedBytes, message.data + MessageDataBytes, std::uint8_t{0});
  KeepOriginOfDeferred(message);
  return true;
}

// False for a kind or an origin this reader does not know.
bool Sanitize(Effect& effect) {
  // Kind 0 and any kind at or past EffectKindEnd are rejected.
  if (effect.kind == 0 || effect.kind >= EffectKindEnd || !IsOrigin(effect.origin)) return false;
  effect.heldBack = effect.heldBack != 0 ? 1 : 0;
  effect.succeeded = effect.succeeded != 0 ? 1 : 0;
  char* const end = std::find(effect.text, effect.text + EffectTextSize - 1, '\0');
  std::fill(end, effect.text + EffectTextSize, '\0');
  KeepOriginOfDeferred(effect);
  return true;
}

// A record of a ring from its slot, if the slot still holds it, whole.
template <typename Record>
bool ReadWhole(const Record& slot, std::int32_t sequence, Record& record) {
  // Uses the same before-and-after sequence check as ReadKey, but copies the record in one memcpy
  // and checks it with the Sanitize overload for its type.
  if (Load(slot.sequence) != sequence) return false;
  std::atomic_thread_fence(std::memory_order_acquire);
  std::memcpy(&record, &slot, sizeof record);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (Load(slot.sequence) != sequence) return false;
  // The copied sequence field may be torn, so the sequence that was checked is written back.
  record.sequence = sequence;
  return Sanitize(record);
}

// The records of a ring after `after` up to `last` that `read` still finds whole, in order; the
// others counted as lost.
template <typename Record, std::size_t Capacity, typename Read>
void ReadRing(const Record (&ring)[Capacity], std::int32_t last, std::int32_t after, Read read,
              std::vector<Record>& records, std::int32_t& lost) {
  // Sequences start at 1, and record n sits in slot (n - 1) % Capacity, so only the last Capacity
  // numbers can still be held. For example, with Capacity 8, after 3 and last 20: first is 4,
  // oldestKept is 13, lost starts at 9 for 4 to 12, and 13 to 20 are tried.
  const std::int64_t first = std::int64_t{NonNegative(after)} + 1;
  // Working in 64 bits keeps a last near INT32_MAX, or a Capacity wider than 32 bits, from
  // overflowing here or in the loop's increment.
  const std::int64_t oldestKept = std::max(first, std::int64_t{last} - std::int64_t{Capacity} + 1);
  // When after is at or past last, oldestKept exceeds last, so lost is 0 and the loop does not
  // run.
  lost = static_cast<std::int32_t>(std::max<std::int64_t>(oldestKept - first, 0));
  for (std::int64_t sequence = oldestKept; sequence <= last; ++sequence) {
    const auto number = static_cast<std::int32_t>(sequence);
    Record record{};
    // Here number is at least 1, so number - 1 is never negative and the remainder is a valid
    // slot.
    if (read(ring[static_cast<std::uint32_t>(number - 1) % Capacity], number, record)) {
      records.push_back(record);
    } else {
      ++lost;
    }
  }
}

}  // namespace

void ReadEffects(const ImportLog& shared, std::int32_t afterEffect, ImportLogReading& reading) {
  reading.effectsRecorded = NonNegative(Load(shared.effectsRecorded));
  ReadRing(shared.effects, reading.effectsRecorded, afterEffect, ReadWhole<Effect>, reading.effects,
           reading.effectsLost);
  // New places are not a ring: slot i holds record i + 1, written once. Claims past
  // NewPlaceCapacity are only counted; with 70 claims and 64 slots, 6 are not kept.
  const std::int32_t claimed = NonNegative(Load(shared.newPlacesClaimed));
  constexpr auto Slots = static_cast<std::int32_t>(NewPlaceCapacity);
  reading.newPlacesNotKept = std::max(claimed - Slots, 0);
  for (std::int32_t i = 0; i < claimed && i < static_cast<std::int32_t>(NewPlaceCapacity); ++i) {
    Effect place{};
    // A slot whose sequence is not yet i + 1 is still being written. It is left out and not
    // counted.
    if (ReadWhole(shared.newPlaces[i], i + 1, place)) reading.newPlaces.push_back(place);
  }
}

ImportLogReading ReadImportLog(const ImportLog& shared, std::int32_t afterSequence,
                               std::int32_t afterMessage, std::int32_t afterEffect) {
  ImportLogReading reading;
  ReadLookups(shared, reading);
  reading.foregroundQueries = NonNegative(Load(shared.foregroundQueries));
  reading.keysSent = NonNegative(Load(shared.keysSent));
  // keysSent is the ring's last sequence. Passing it back as afterSequence on the next call reads
  // only newer keys.
  ReadRing(shared.keys, reading.keysSent, afterSequence, ReadKey, reading.keys, reading.keysLost);
  reading.messagesSent = NonNegative(Load(shared.messagesSent));
  ReadRing(shared.messages, reading.messagesSent, afterMessage, ReadWhole<SentMessage>,
           reading.messages, reading.messagesLost);
  ReadEffects(shared, afterEffect, reading);
  // A serial of 0 or below marks an empty slot, and a repeated serial is kept once.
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
  // next only moves forward, so the matched indexes increase and no sent key is used twice.
  std::size_t next = 0;
  for (const SeenKey& key : seen) {
    const auto same = [&](const SentKey& candidate) {
      // A sent key whose serial is past the newest call the hook knew of cannot be the key seen.
      // For example, with seen [A down, newest 2] and sent [A down serial 3, A down serial 2],
      // index 0 is passed over, index 1 matches, and next becomes 2.
      return candidate.vk == key.vk && (candidate.released != 0) == key.released &&
             candidate.serial <= key.newestSerial;
    };
    const auto found =
        std::find_if(sent.begin() + static_cast<std::ptrdiff_t>(next), sent.end(), same);
    if (found == sent.end()) {
      // An unmatched seen key leaves next where it was, so later seen keys can still match the
      // keys it passed over.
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
  // For example, with start 4294967000, return 4294967100, sent 200 after the wrap and now 300,
  // the offsets are 100, 496 and 596. They are in order, so the delay is 396.
  if (returned > sent || sent > now - workerStartedAt) return std::nullopt;
  return sent - returned;
}

}  // namespace hostkit
