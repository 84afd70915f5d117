/*
 * Keeps process-wide atomic state for holding back. HoldBack stores the supervisor's process id,
 * which HeldBackFor reads, and CountHeldBackMessage and CountHeldBack add to counters that
 * MessagesHeldBack and EffectsHeldBack read later. No count is reset while the process runs.
 */
#include "tools/hostkit/worker/held_back.h"

#include <atomic>

#include "tools/hostkit/channel/scratch_places.h"

namespace hostkit {
namespace {

std::atomic<DWORD> heldBackFor{0};
std::atomic<std::uint32_t> messagesHeldBack{0};
std::atomic<std::uint32_t> effectsHeldBack[EffectKindEnd] = {};

}  // namespace

void HoldBack(DWORD supervisor) {
  heldBackFor = supervisor;
}

DWORD HeldBackFor() {
  return heldBackFor.load();
}

const std::string& OwnScratchName() {
  // Built once, on the first call, from the process id and its creation time joined into one
  // 64-bit value: high word shifted up 32, OR'd with the low word.
  static const std::string name = [] {
    FILETIME created{};
    FILETIME unused[3] = {};
    GetProcessTimes(GetCurrentProcess(), &created, &unused[0], &unused[1], &unused[2]);
    return ScratchName(GetCurrentProcessId(),
                       (std::uint64_t{created.dwHighDateTime} << 32) | created.dwLowDateTime);
  }();
  return name;
}

void CountHeldBackMessage() {
  messagesHeldBack.fetch_add(1);
}

void CountHeldBack(EffectKind kind) {
  const auto index = static_cast<std::uint32_t>(kind);
  // A kind at or past EffectKindEnd is dropped uncounted, and its read returns 0.
  if (index < EffectKindEnd) effectsHeldBack[index].fetch_add(1);
}

std::uint32_t MessagesHeldBack() {
  return messagesHeldBack.load();
}

std::uint32_t EffectsHeldBack(std::uint32_t kind) {
  return kind < EffectKindEnd ? effectsHeldBack[kind].load() : 0;
}

}  // namespace hostkit
