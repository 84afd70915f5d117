/*
 * Writes the ImportLog that another process reads, using only atomic counters and flags so that a
 * plain shared struct can be written while it is read. Window lookups each go once into a slot
 * claimed by counter, and the slot's published flag is set last. Foreground queries are only
 * counted. Sent keys go into a ring whose slot sequence is zero while a key is being written.
 * ClearImportLog zeroes everything, and every counter and flag here reads zero as empty.
 */
#include "tools/hostkit/import_log_writer.h"

#include <atomic>
#include <cstring>

namespace hostkit {
namespace {

using Counter = std::atomic_ref<std::int32_t>;

// strncmp stops at a NUL or after LookupTextSize bytes, so a text with no terminator is compared
// only up to the buffer's end.
bool SameText(const LookupText& a, const LookupText& b) {
  return a.kind == b.kind && a.atom == b.atom && std::strncmp(a.text, b.text, LookupTextSize) == 0;
}

bool AlreadyKept(ImportLog& log, WindowFinder finder, const LookupText& windowClass,
                 const LookupText& title) {
  const std::int32_t claimed = Counter(log.lookupsClaimed).load();
  // The claimed count keeps growing past LookupCapacity once the slots have run out, so the loop
  // is bounded by both.
  for (std::int32_t i = 0; i < claimed && i < static_cast<std::int32_t>(LookupCapacity); ++i) {
    WindowLookup& kept = log.lookups[i];
    // A slot that has been claimed but not yet published is skipped; the acquire load pairs with
    // the release store in RecordWindowLookup, so the fields read after it are whole.
    if (Counter(kept.published).load(std::memory_order_acquire) == 0) continue;
    if (kept.finder == static_cast<std::uint32_t>(finder) &&
        SameText(kept.windowClass, windowClass) && SameText(kept.title, title)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void ClearImportLog(ImportLog& log) {
  std::memset(&log, 0, sizeof log);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void RecordWindowLookup(ImportLog& log, WindowFinder finder, const LookupText& windowClass,
                        const LookupText& title) {
  if (AlreadyKept(log, finder, windowClass, title)) return;
  // Each fetch_add hands out a distinct slot; claims past capacity still count, so each of them
  // adds one to lookupsDropped.
  const std::int32_t slot = Counter(log.lookupsClaimed).fetch_add(1);
  if (slot < 0 || slot >= static_cast<std::int32_t>(LookupCapacity)) {
    Counter(log.lookupsDropped).fetch_add(1);
    return;
  }
  WindowLookup& lookup = log.lookups[slot];
  lookup.finder = static_cast<std::uint32_t>(finder);
  lookup.windowClass = windowClass;
  lookup.title = title;
  Counter(lookup.published).store(1, std::memory_order_release);
}

void CountForegroundQuery(ImportLog& log) {
  Counter(log.foregroundQueries).fetch_add(1);
}

std::int32_t RecordSentKey(ImportLog& log, const SentKey& key) {
  // Sequences start at 1: the first key goes to slot 0, and key SentKeyCapacity + 1 overwrites it
  // there, so a sequence of 0 can mean "being written".
  const std::int32_t sequence = Counter(log.keysSent).fetch_add(1) + 1;
  SentKey& slot = log.keys[static_cast<std::uint32_t>(sequence - 1) % SentKeyCapacity];
  // The slot says "being written" until the whole key is in it, so a reader never takes a mix of
  // two keys for one.
  Counter(slot.sequence).store(0, std::memory_order_relaxed);
  // The fence keeps the zero store ahead of the field writes, so a reader that sees new fields
  // also sees the slot marked as being written.
  std::atomic_thread_fence(std::memory_order_release);
  slot.vk = key.vk;
  slot.scanCode = key.scanCode;
  slot.flags = key.flags;
  slot.released = key.released;
  slot.origin = key.origin;
  slot.serial = key.serial;
  slot.threadId = key.threadId;
  // The release store comes after every field, so a reader that acquires this sequence sees the
  // whole key.
  Counter(slot.sequence).store(sequence, std::memory_order_release);
  return sequence;
}

}  // namespace hostkit
