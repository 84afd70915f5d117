#include "tools/hostkit/worker/effect_recorder.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "tools/hostkit/worker/held_back.h"
#include "tools/hostkit/worker/import_hooks.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/last_error_kept.h"
#include "tools/hostkit/worker/safe_text.h"
#include "tools/hostkit/worker/send_attribution.h"
#include "tools/strings/fnv1a.h"

namespace hostkit {
namespace {

ImportLog* volatile effectLog = nullptr;

// The places written since the log was set, by a digest of kind, action and text: a set of fixed
// size, once full every place new (it only ends more runs).
constexpr std::size_t PlacesKept = 256;
std::atomic<std::uint32_t> places[PlacesKept] = {};

bool NewPlace(const Effect& effect) {
  std::uint32_t digest =
      strings::Fnv1a(effect.text, std::strlen(effect.text), effect.kind * 31 + effect.action);
  if (digest == 0) digest = 1;
  for (std::size_t i = 0; i < PlacesKept; ++i) {
    std::atomic<std::uint32_t>& slot = places[(digest + i) % PlacesKept];
    std::uint32_t seen = slot.load();
    if (seen == digest) return false;
    if (seen == 0 && slot.compare_exchange_strong(seen, digest)) return true;
    if (seen == digest) return false;
  }
  return true;
}

// Room for a path of any length Windows takes through the A and W functions' usual limit.
constexpr std::size_t WideLimit = EffectTextSize;

void Append(Effect& effect, const wchar_t* wide, int units, char separator) {
  std::size_t used = std::strlen(effect.text);
  if (used != 0 && used + 1 < EffectTextSize) effect.text[used++] = separator;
  const int room = static_cast<int>(EffectTextSize - 1 - used);
  if (room <= 0 || units <= 0) return;
  const int written =
      WideCharToMultiByte(CP_UTF8, 0, wide, units, effect.text + used, room, nullptr, nullptr);
  // Too long for the room: as much as fits, unit by unit.
  if (written == 0) {
    int fitting = units;
    int bytes = 0;
    while (fitting > 0 &&
           (bytes = WideCharToMultiByte(CP_UTF8, 0, wide, fitting, effect.text + used, room,
                                        nullptr, nullptr)) == 0) {
      --fitting;
    }
    effect.text[used + static_cast<std::size_t>(bytes)] = '\0';
    return;
  }
  effect.text[used + static_cast<std::size_t>(written)] = '\0';
}

}  // namespace

void RecordEffectsInto(ImportLog* log) {
  for (std::atomic<std::uint32_t>& place : places) place = 0;
  InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&effectLog), log);
}

bool RecordingEffects() {
  return effectLog != nullptr;
}

Effect NewEffect(EffectKind kind, std::uint32_t action) {
  Effect effect{};
  effect.kind = static_cast<std::uint32_t>(kind);
  effect.action = action;
  return effect;
}

void AddText(Effect& effect, const char* text, char separator) {
  if (text == nullptr) return;
  const std::size_t readable = ReadableBytes(text, WideLimit);
  const char* end = std::find(text, text + readable, '\0');
  wchar_t wide[WideLimit];
  const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(end - text), wide,
                                        static_cast<int>(WideLimit));
  Append(effect, wide, units, separator);
}

void AddText(Effect& effect, const wchar_t* text, char separator) {
  if (text == nullptr) return;
  const std::size_t readable = ReadableBytes(text, WideLimit * sizeof(wchar_t)) / sizeof(wchar_t);
  const wchar_t* end = std::find(text, text + readable, L'\0');
  Append(effect, text, static_cast<int>(end - text), separator);
}

void Record(Effect& effect, bool heldBack, bool succeeded) {
  ImportLog* log = effectLog;
  if (log == nullptr) return;
  const LastErrorKept kept;
  effect.heldBack = heldBack ? 1 : 0;
  effect.succeeded = succeeded ? 1 : 0;
  effect.sentAt = GetTickCount();
  Attribute(*log, effect);
  if (heldBack) CountHeldBack(static_cast<EffectKind>(effect.kind));
  RecordEffect(*log, effect);
  // The first write or start at a place ends its call's run, so that the place is read with its
  // call before the ring moves on; a place written on every call ends one run only.
  const auto kind = static_cast<EffectKind>(effect.kind);
  if ((kind == EffectKind::RegistryWrite || kind == EffectKind::FileWrite ||
       kind == EffectKind::ProgramStart) &&
      NewPlace(effect)) {
    RecordNewPlace(*log, effect);
    CountSentInput(effect.origin, effect.serial);
  }
}

}  // namespace hostkit
