/*
 * Writes ImportLog records from several threads without locks. Keys, messages and effects go into
 * rings: a running counter hands out sequence numbers, and each record lands in slot (sequence-1)
 * % capacity, overwriting the oldest. A slot's sequence stays 0 while it is filled and is set last
 * with a release store. Window lookups and new places fill fixed arrays once, each slot claimed by
 * a counter and marked published when written. Starting calls are noted and found by serial in a
 * small ring of their own.
 */
#include "tools/hostkit/worker/import_log_writer.h"

#include <atomic>
#include <cstddef>
#include <cstring>

namespace hostkit {
namespace {

using Counter = std::atomic_ref<std::int32_t>;
using Word = std::atomic_ref<std::uint32_t>;

// Only the first LookupTextSize characters are compared, so texts need not end in a null within
// the buffer.
bool SameText(const LookupText& a, const LookupText& b) {
  return a.kind == b.kind && a.atom == b.atom && std::strncmp(a.text, b.text, LookupTextSize) == 0;
}

bool AlreadyKept(ImportLog& log, WindowFinder finder, const LookupText& windowClass,
                 const LookupText& title) {
  const std::int32_t claimed = Counter(log.lookupsClaimed).load();
  // The claim counter keeps rising past LookupCapacity as lookups are dropped, so the loop is
  // bounded by both.
  for (std::int32_t i = 0; i < claimed && i < static_cast<std::int32_t>(LookupCapacity); ++i) {
    WindowLookup& kept = log.lookups[i];
    // A claimed slot is skipped until it is published, since its fields may still be being
    // written.
    if (Counter(kept.published).load(std::memory_order_acquire) == 0) continue;
    if (kept.finder == static_cast<std::uint32_t>(finder) &&
        SameText(kept.windowClass, windowClass) && SameText(kept.title, title)) {
      return true;
    }
  }
  return false;
}

// Record `record` as the next of `ring`, whose last sequence number is `last`: "being written"
// until the whole record is in, so that a reader never takes a mix of two for one.
template <typename Record, std::size_t Capacity>
std::int32_t RecordInRing(std::int32_t& last, Record (&ring)[Capacity], const Record& record) {
  static_assert(offsetof(Record, sequence) == 0, "the rest is copied after the sequence");
  constexpr std::size_t Rest = sizeof(Record) - sizeof(Record::sequence);
  // fetch_add returns the earlier count, so the first record gets 1. With a capacity of 64, record
  // 65 goes back into slot 0.
  const std::int32_t sequence = Counter(last).fetch_add(1) + 1;
  Record& slot = ring[static_cast<std::uint32_t>(sequence - 1) % Capacity];
  // Zero marks the slot as being written until the final store below gives it its number.
  Counter(slot.sequence).store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  std::memcpy(reinterpret_cast<char*>(&slot) + sizeof slot.sequence,
              reinterpret_cast<const char*>(&record) + sizeof record.sequence, Rest);
  Counter(slot.sequence).store(sequence, std::memory_order_release);
  return sequence;
}

}  // namespace

void ClearImportLog(ImportLog& log) {
  // Every counter goes back to zero, so the next key, message or effect is numbered 1 again.
  std::memset(&log, 0, sizeof log);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void RecordWindowLookup(ImportLog& log, WindowFinder finder, const LookupText& windowClass,
                        const LookupText& title) {
  if (AlreadyKept(log, finder, windowClass, title)) return;
  // The claim is taken even when no slot is left, which is why the counter can exceed the
  // capacity.
  const std::int32_t slot = Counter(log.lookupsClaimed).fetch_add(1);
  // A negative slot can only come from the counter wrapping, and is treated like a full array.
  if (slot < 0 || slot >= static_cast<std::int32_t>(LookupCapacity)) {
    Counter(log.lookupsDropped).fetch_add(1);
    return;
  }
  WindowLookup& lookup = log.lookups[slot];
  lookup.finder = static_cast<std::uint32_t>(finder);
  lookup.windowClass = windowClass;
  lookup.title = title;
  // Stored last with release, so a reader that acquires 1 also sees the finder and both texts.
  Counter(lookup.published).store(1, std::memory_order_release);
}

void CountForegroundQuery(ImportLog& log) {
  Counter(log.foregroundQueries).fetch_add(1);
}

std::int32_t RecordSentKey(ImportLog& log, const SentKey& key) {
  const std::int32_t sequence = Counter(log.keysSent).fetch_add(1) + 1;
  SentKey& slot = log.keys[static_cast<std::uint32_t>(sequence - 1) % SentKeyCapacity];
  // The slot says "being written" until the whole key is in it, so a reader never takes a mix of
  // two keys for one.
  Counter(slot.sequence).store(0, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  slot.vk = key.vk;
  slot.scanCode = key.scanCode;
  slot.flags = key.flags;
  slot.released = key.released;
  slot.origin = key.origin;
  slot.serial = key.serial;
  slot.threadId = key.threadId;
  slot.sentAt = key.sentAt;
  slot.originState = key.originState;
  slot.originReturnedAt = key.originReturnedAt;
  Counter(slot.sequence).store(sequence, std::memory_order_release);
  return sequence;
}

std::int32_t RecordSentMessage(ImportLog& log, const SentMessage& message) {
  return RecordInRing(log.messagesSent, log.messages, message);
}

std::int32_t RecordEffect(ImportLog& log, const Effect& effect) {
  return RecordInRing(log.effectsRecorded, log.effects, effect);
}

void RecordNewPlace(ImportLog& log, const Effect& effect) {
  const std::int32_t slot = Counter(log.newPlacesClaimed).fetch_add(1);
  // Past the capacity the effect is not kept, and unlike a lookup it is not counted as dropped.
  if (slot < 0 || slot >= static_cast<std::int32_t>(NewPlaceCapacity)) return;
  Effect& kept = log.newPlaces[slot];
  std::memcpy(reinterpret_cast<char*>(&kept) + sizeof kept.sequence,
              reinterpret_cast<const char*>(&effect) + sizeof effect.sequence,
              sizeof(Effect) - sizeof(Effect::sequence));
  // The sequence is slot+1 so that 0 still means not yet written.
  Counter(kept.sequence).store(slot + 1, std::memory_order_release);
}

void RecordStartingCall(ImportLog& log, std::int32_t serial) {
  const std::int32_t noted = Counter(log.startingCallsNoted).load();
  if (serial == 0) return;
  // A call that starts two threads is noted once: the second start finds its serial in the latest
  // slot.
  if (noted > 0 &&
      Counter(
          log.startingCalls[static_cast<std::uint32_t>(noted - 1) % StartingCallCapacity].serial)
              .load() == serial) {
    return;
  }
  StartingCall& slot = log.startingCalls[static_cast<std::uint32_t>(noted) % StartingCallCapacity];
  // Zeroing the serial first keeps FindStartingCall from matching this slot while its returned
  // flag is reset.
  Counter(slot.serial).store(0);
  Word(slot.returned).store(0);
  Counter(slot.serial).store(serial);
  Counter(log.startingCallsNoted).store(noted + 1);
}

void RecordStartingCallReturn(ImportLog& log, std::int32_t serial, std::uint32_t tick) {
  const std::int32_t noted = Counter(log.startingCallsNoted).load();
  if (serial == 0 || noted <= 0) return;
  StartingCall& slot =
      log.startingCalls[static_cast<std::uint32_t>(noted - 1) % StartingCallCapacity];
  // Only the latest noted call can be marked returned; a call that started nothing leaves it
  // unchanged.
  if (Counter(slot.serial).load() != serial) return;
  Word(slot.returnedAt).store(tick);
  Word(slot.returned).store(1);
}

std::optional<StartingCall> FindStartingCall(ImportLog& log, std::int32_t serial) {
  if (serial == 0) return std::nullopt;
  for (StartingCall& slot : log.startingCalls) {
    if (Counter(slot.serial).load() != serial) continue;
    const StartingCall kept{serial, Word(slot.returned).load(), Word(slot.returnedAt).load()};
    // Not rewritten for another call meanwhile.
    if (Counter(slot.serial).load() != serial) return std::nullopt;
    return kept;
  }
  return std::nullopt;
}

}  // namespace hostkit
