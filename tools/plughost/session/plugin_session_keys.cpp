// Which call each key the hook saw belongs to: by the worker's log where it knows the key, else
// by the hook's timing; keys that came late, and the thread of which call sent them; and every
// key the plug-in left down released.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {
namespace {

constexpr DWORD SyncTimeoutMs = 5000;
// How long after a call returned the hook may still be seeing the keys the call sent: for keys
// the worker's log does not know.
constexpr DWORD HookLagMs = 50;
// How often keys are looked for while the worker serves the plug-in's timers and windows.
constexpr DWORD ServedPollMs = 50;
// Late messages kept of one cause: a thread that posts in a loop must not fill the memory.
constexpr std::size_t LateMessagesKept = 16;

constexpr std::uint8_t FirstMouseKey = 0x01;  // VK_LBUTTON
constexpr std::uint8_t LastMouseKey = 0x06;   // VK_XBUTTON2
constexpr std::uint8_t CancelKey = 0x03;      // VK_CANCEL, among them but no button

bool IsMouseButton(std::uint8_t vk) {
  return vk >= FirstMouseKey && vk <= LastMouseKey && vk != CancelKey;
}

// Lets go of a mouse button a plug-in left down on the desktop.
void ReleaseMouseButton(std::uint8_t vk) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  switch (vk) {
    case VK_LBUTTON:
      input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
      break;
    case VK_RBUTTON:
      input.mi.dwFlags = MOUSEEVENTF_RIGHTUP;
      break;
    case VK_MBUTTON:
      input.mi.dwFlags = MOUSEEVENTF_MIDDLEUP;
      break;
    default:
      input.mi.dwFlags = MOUSEEVENTF_XUP;
      input.mi.mouseData = vk == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2;
      break;
  }
  SendInput(1, &input, sizeof input);
}

}  // namespace

void PluginSession::NoteLateKeys(const LateKeys& late) {
  if (firstLate_) {
    // The rest of what the same thread sent, seen in a later sync.
    if (late.startedBy && firstLate_->startedBy &&
        late.startedBy->serial == firstLate_->startedBy->serial) {
      firstLate_->events.insert(firstLate_->events.end(), late.events.begin(), late.events.end());
      for (const std::string& message : late.messages) {
        if (firstLate_->messages.size() < LateMessagesKept) firstLate_->messages.push_back(message);
      }
    }
    return;
  }
  firstLate_ = late;
  std::vector<Returned>& before = firstLate_->handledBefore;
  // Most recent first.
  for (std::size_t i = recentlyHandled_.size(); i-- > 0;) {
    const Returned& handled = recentlyHandled_[i];
    const bool listed = std::ranges::any_of(
        before, [&](const Returned& other) { return other.call == handled.call; });
    if (!listed && static_cast<LONG>(late.arrivedAt - handled.at) >= 0) before.push_back(handled);
  }
}

bool PluginSession::Collect(Injected& injected) {
  return CollectAndRelease(injected, SyncTimeoutMs);
}

void PluginSession::ShareHookWith(const std::vector<PluginSession*>& sessions) {
  peers_.clear();
  for (PluginSession* session : sessions) {
    if (session != this) peers_.push_back(session);
  }
}

std::vector<bool> PluginSession::ClaimKeys(const std::vector<hostkit::CapturedKey>& keys) {
  std::vector<bool> claimed(keys.size(), false);
  if (!worker_ || keys.empty()) return claimed;
  hostkit::ImportLogReading log;
  try {
    // Its threads' keys since its last reply are in its worker's log only.
    worker_->RefreshImports();
    log = worker_->Imports(logCursor_);
    if (log.keysSent < logCursor_) log = worker_->Imports(0);
  } catch (const hostkit::WorkerLost& lost) {
    // What it sent is not known now; its next step reports the loss.
    keptLoss_ = lost;
    return claimed;
  }
  // Its own serials, not the other session's, number its log: any of its calls may have sent it.
  std::vector<hostkit::SeenKey> seen;
  seen.reserve(keys.size());
  for (const hostkit::CapturedKey& key : keys) {
    seen.push_back({key.vk, !key.down, std::numeric_limits<std::int32_t>::max()});
  }
  const std::vector<std::size_t> matches = hostkit::MatchSeenKeys(seen, log.keys);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (matches[i] == hostkit::NotLogged) continue;
    claimed[i] = true;
    // The other session's clock tagged it: it tells nothing of this plug-in's calls.
    hostkit::CapturedKey key = keys[i];
    key.serial = 0;
    key.lastSerial = 0;
    key.msAfterReturn = 0;
    handedOver_.push_back(key);
  }
  return claimed;
}

void PluginSession::ClockDamagedIn(const hostkit::CallClock* clock) {
  // The shared hook reads whichever session's clock was last given it.
  for (PluginSession* peer : peers_) {
    if (!peer->worker_ || peer->worker_->clock() != clock) continue;
    try {
      peer->worker_->ClockDamaged();
    } catch (const hostkit::WorkerLost& lost) {
      peer->keptLoss_ = lost;
    }
  }
  if (worker_ && worker_->clock() == clock) worker_->ClockDamaged();
}

bool PluginSession::CollectHolding(Injected& injected) {
  return CollectAndRelease(injected, SyncTimeoutMs, true);
}

std::vector<PluginSession::Logged> PluginSession::FromLog(
    const std::vector<hostkit::CapturedKey>& keys, std::size_t handed) {
  std::vector<Logged> logged(keys.size());
  if (!worker_ || keys.empty()) return logged;
  std::vector<hostkit::SeenKey> seen;
  seen.reserve(keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const hostkit::CapturedKey& key = keys[i];
    // A key handed from another session, or one the hook could not tell the call of, may be any
    // call's.
    const bool anyCall = i < handed || key.clockUnknown;
    seen.push_back({key.vk, !key.down,
                    anyCall ? std::numeric_limits<std::int32_t>::max()
                            : std::max(key.serial, key.lastSerial)});
  }
  hostkit::ImportLogReading log;
  std::vector<std::size_t> matches;
  const auto match = [&] {
    log = worker_->Imports(logCursor_);
    // Fewer keys than already matched: the log was started again by a load.
    if (log.keysSent < logCursor_) {
      logCursor_ = 0;
      log = worker_->Imports(0);
    }
    matches = hostkit::MatchSeenKeys(seen, log.keys);
  };
  match();
  if (std::ranges::find(matches, hostkit::NotLogged) != matches.end()) {
    // Keys sent since the last reply, by a thread of the plug-in's, are in the worker's log only.
    worker_->RefreshImports();
    match();
  }
  // With several plug-ins on the hook, a key this one's log lacks goes to the one whose log has
  // it, not to whichever collects first.
  std::vector<hostkit::CapturedKey> unlogged;
  std::vector<std::size_t> unloggedAt;
  for (std::size_t i = handed; i < keys.size() && !peers_.empty(); ++i) {
    if (matches[i] != hostkit::NotLogged) continue;
    unlogged.push_back(keys[i]);
    unloggedAt.push_back(i);
  }
  for (PluginSession* peer : peers_) {
    if (unlogged.empty()) break;
    const std::vector<bool> claimed = peer->ClaimKeys(unlogged);
    for (std::size_t u = unlogged.size(); u-- > 0;) {
      if (!claimed[u]) continue;
      logged[unloggedAt[u]].elsewhere = true;
      unlogged.erase(unlogged.begin() + static_cast<std::ptrdiff_t>(u));
      unloggedAt.erase(unloggedAt.begin() + static_cast<std::ptrdiff_t>(u));
    }
  }
  const DWORD now = GetTickCount();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (matches[i] == hostkit::NotLogged) continue;
    const hostkit::SentKey& sent = log.keys[matches[i]];
    logCursor_ = std::max(logCursor_, sent.sequence);
    const auto origin = static_cast<hostkit::KeyOrigin>(sent.origin);
    if (sent.serial == 0 || origin == hostkit::KeyOrigin::OtherThread) continue;
    Logged& entry = logged[i];
    entry.known = true;
    entry.serial = sent.serial;
    entry.origin = sent.origin;
    if (!hostkit::IsDeferredOrigin(sent.origin)) continue;
    switch (static_cast<hostkit::OriginState>(sent.originState)) {
      case hostkit::OriginState::Returned:
        entry.late = true;
        entry.msAfterReturn =
            hostkit::PlausibleDelay(worker_->startedAt(), sent.originReturnedAt, sent.sentAt, now);
        break;
      case hostkit::OriginState::Unknown:
        // Whether its call still ran is lost: the hook's view decides.
        entry.late = keys[i].serial != sent.serial;
        break;
      case hostkit::OriginState::Running:
        break;
    }
  }
  return logged;
}

std::optional<PluginSession::StartedBy> PluginSession::StartedByOf(const Logged& logged) const {
  if (!logged.late) return std::nullopt;
  const auto call = StartingCall(logged.serial);
  if (!call || call->function >= hostkit::worker::ExportCount) return std::nullopt;
  StartedBy startedBy{logged.serial,
                      {},
                      AsHandleKey(call),
                      logged.msAfterReturn,
                      static_cast<hostkit::KeyOrigin>(logged.origin)};
  if (startedBy.handleKey) {
    startedBy.call = Describe(*startedBy.handleKey);
  } else {
    startedBy.call =
        hostkit::FormatCall(hostkit::PluginExportNames[call->function], call->arguments,
                            std::min(call->count, hostkit::worker::MaxArguments));
  }
  return startedBy;
}

bool PluginSession::CollectAndRelease(Injected& injected, DWORD syncTimeoutMs, bool holding) {
  std::vector<hostkit::CapturedKey> keys;
  const bool synced = capture_->active() && capture_->Sync(keys, syncTimeoutMs);
  // Handed over by another session since the last time: seen before these.
  const std::size_t handed = handedOver_.size();
  keys.insert(keys.begin(), handedOver_.begin(), handedOver_.end());
  handedOver_.clear();
  injected.events.clear();
  injected.during.clear();
  injected.callIndex.clear();
  injected.late = {};
  std::vector<Logged> logged(keys.size());
  // Lost only once every key is released.
  std::optional<hostkit::WorkerLost> lost;
  try {
    for (const hostkit::CapturedKey& key : keys) {
      if (key.clockDamaged) ClockDamagedIn(key.clock);
    }
    logged = FromLog(keys, handed);
  } catch (const hostkit::WorkerLost& error) {
    lost = error;
  }
  std::vector<keytrace::KeyEvent> all;
  // What the calls themselves left down: not the keys of threads earlier calls started.
  keytrace::HeldKeys own;
  bool allLogged = true;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const hostkit::CapturedKey& key = keys[i];
    const Logged& log = logged[i];
    if (log.elsewhere) continue;
    const keytrace::KeyEvent event{key.vk, key.down};
    all.push_back(event);
    if (!log.late) own.Apply({event});
    LONG serial = 0;
    if (log.known) {
      serial = log.late ? 0 : log.serial;
    } else if (key.serial != 0) {
      serial = key.serial;
    } else if (key.lastSerial != 0 && key.msAfterReturn < HookLagMs) {
      // The hook may see a key a little after it was sent, once its call has returned: one seen
      // that soon is the call's.
      serial = key.lastSerial;
    }
    if (serial != 0) {
      allLogged = allLogged && log.known;
      if (injected.events.empty()) injected.firstEventAt = key.time;
      injected.events.push_back(event);
      const auto index = worker_ ? worker_->IndexOf(serial) : std::nullopt;
      injected.callIndex.push_back(index.value_or(SIZE_MAX));
      const auto during = AsHandleKey(worker_ ? worker_->CallOf(serial) : std::nullopt);
      if (during && std::find(injected.during.begin(), injected.during.end(), *during) ==
                        injected.during.end()) {
        injected.during.push_back(*during);
      }
      continue;
    }
    std::optional<StartedBy> startedBy = StartedByOf(log);
    const LONG cause = startedBy ? startedBy->serial : 0;
    if (injected.late.events.empty()) {
      injected.late.startedBy = std::move(startedBy);
      injected.late.msAfterReturn = key.msAfterReturn;
      injected.late.arrivedAt = key.time;
      if (worker_) injected.late.lastCall = worker_->DescribeSerial(key.lastSerial);
    } else if (cause != (injected.late.startedBy ? injected.late.startedBy->serial : 0)) {
      continue;  // another cause's: the first is the one reported
    }
    injected.late.events.push_back(event);
  }
  injected.messages.clear();
  injected.messageCallIndex.clear();
  injected.buttons.clear();
  injected.mouseMoved = false;
  if (!lost) {
    try {
      TakeMessages(injected);
      // Mouse buttons are held and let go as keys are, and judged so.
      TakeEffects(injected);
      for (const keytrace::KeyEvent& event : injected.buttons) own.Apply({event});
      all.insert(all.end(), injected.buttons.begin(), injected.buttons.end());
    } catch (const hostkit::WorkerLost& error) {
      lost = error;
    }
  }
  // Mouse input comes from the log alone.
  injected.allLogged = allLogged && (!injected.events.empty() || !injected.buttons.empty());
  if (!injected.late.events.empty() || !injected.late.messages.empty()) {
    NoteLateKeys(injected.late);
  }
  held_.Apply(all);
  injected.leftDown.clear();
  injected.released.clear();
  // A plug-in that is lost holds nothing any more.
  if (holding && !lost) return synced;
  if (!lost) {
    try {
      AwaitServedReleases(injected, own);
    } catch (const hostkit::WorkerLost& error) {
      lost = error;
    }
  }
  injected.released = held_.Down();
  for (const std::uint8_t vk : own.Down()) {
    if (std::ranges::find(injected.released, vk) != injected.released.end()) {
      injected.leftDown.push_back(vk);
    }
  }
  for (const std::uint8_t vk : injected.released) {
    // Held back, a mouse button was never pressed on the desktop.
    if (!IsMouseButton(vk)) {
      hostkit::KeyboardCapture::Release(vk);
    } else if (!holdBackMessages_) {
      ReleaseMouseButton(vk);
    }
    held_.Release(vk);
  }
  if (lost) Abandon(*lost, injected.released);
  return synced;
}

void PluginSession::AwaitServedReleases(Injected& injected, keytrace::HeldKeys& own) {
  if (!worker_ || !worker_->Servable()) return;
  // Those of earlier events of a press too: the host's thread may let them go now.
  const auto stillDown = [&] { return !held_.Down().empty(); };
  const ULONGLONG until = GetTickCount64() + SettleMs;
  while (stillDown() && GetTickCount64() < until) {
    Sleep(ServedPollMs);
    Injected later;
    CollectAndRelease(later, SettleMs, true);
    // Said as the calls' own late keys are: what let them go is worth knowing.
    if (injected.late.events.empty() && injected.late.messages.empty()) {
      injected.late = std::move(later.late);
    }
  }
  for (const std::uint8_t vk : own.Down()) {
    if (!held_.IsDown(vk)) own.Release(vk);
  }
}

}  // namespace plughost
