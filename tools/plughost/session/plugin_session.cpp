#include "tools/plughost/session/plugin_session.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/words/leftover_text.h"
#include "tools/hostkit/words/plugin_text.h"
#include "tools/strings/fnv1a.h"

namespace plughost {
namespace {

constexpr DWORD SyncTimeoutMs = 5000;
constexpr DWORD LostSyncTimeoutMs = 1000;
constexpr std::size_t HandledKept = 8;
// How long after a call returned the hook may still be seeing the keys the call sent: for keys
// the worker's log does not know.
constexpr DWORD HookLagMs = 50;
// Calls that started threads remembered, for naming the call behind keys a thread sends long
// after it.
constexpr std::size_t StartingCallsKept = 64;

std::string FullPath(const std::string& path) {
  char full[MAX_PATH];
  const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  return length > 0 && length < MAX_PATH ? std::string(full, length) : path;
}

hostkit::worker::Call ExportCall(std::size_t index,
                                 std::initializer_list<std::uint32_t> arguments) {
  hostkit::worker::Call call{static_cast<std::uint32_t>(index), 0, {}};
  for (const std::uint32_t argument : arguments) {
    if (call.count < hostkit::worker::MaxArguments) call.arguments[call.count++] = argument;
  }
  return call;
}

// What tells two descriptions apart once their texts are no longer kept.
std::uint64_t TextDigest(const std::string& text) {
  return strings::Fnv1a<std::uint64_t>(text.data(), text.size());
}

const char* FinderName(std::uint32_t finder) {
  switch (static_cast<hostkit::WindowFinder>(finder)) {
    case hostkit::WindowFinder::FindWindowA:
      return "FindWindowA";
    case hostkit::WindowFinder::FindWindowW:
      return "FindWindowW";
    case hostkit::WindowFinder::FindWindowExA:
      return "FindWindowExA";
    case hostkit::WindowFinder::FindWindowExW:
      return "FindWindowExW";
  }
  return "FindWindow";
}

std::optional<std::string> TextOf(const hostkit::LookupText& text) {
  const auto kind = static_cast<hostkit::TextKind>(text.kind);
  if (kind != hostkit::TextKind::Text && kind != hostkit::TextKind::Truncated) return std::nullopt;
  return std::string(text.text);
}

}  // namespace

const char* const NoHookMessage =
    "the low-level keyboard hook could not be installed or saw nothing; is there a desktop (an "
    "X display under Wine)?";

PluginSession::PluginSession(const std::string& path, std::uint32_t timeoutMs,
                             hostkit::KeyboardCapture::Delivery delivery)
    : path_(FullPath(path)),
      timeoutMs_(timeoutMs),
      capture_(std::make_shared<hostkit::KeyboardCapture>(delivery)),
      sharedCapture_(false) {}

PluginSession::PluginSession(const std::string& path, std::uint32_t timeoutMs,
                             std::shared_ptr<hostkit::KeyboardCapture> capture)
    : path_(FullPath(path)),
      timeoutMs_(timeoutMs),
      capture_(std::move(capture)),
      sharedCapture_(true) {}

PluginSession::~PluginSession() {
  try {
    EndWorker();
  } catch (const std::exception&) {
    // Ending is all that was asked for.
  }
  try {
    Injected injected;
    CollectAndRelease(injected, LostSyncTimeoutMs);
  } catch (const std::exception&) {
    // No worker is left to be lost: nothing else can be thrown but a want of memory.
  }
}

hostkit::WorkerProcess& PluginSession::Worker() {
  if (!worker_) {
    try {
      worker_ = std::make_unique<hostkit::WorkerProcess>(timeoutMs_, nextSerial_);
    } catch (const hostkit::WorkerLost& lost) {
      Lost(lost);
    }
    capture_->TagWith(worker_->clock(), worker_->startedAt());
    worker_->SetPath(path_);
    logCursor_ = 0;
  } else if (sharedCapture_) {
    capture_->TagWith(worker_->clock(), worker_->startedAt());
  }
  return *worker_;
}

void PluginSession::Lost(const hostkit::WorkerLost& lost, std::vector<std::uint8_t> released) {
  capture_->TagWith(nullptr);
  GatherLeftBehind();
  if (worker_) nextSerial_ = worker_->nextSerial();
  worker_.reset();
  recentlyHandled_.clear();
  startingCalls_.clear();
  Injected injected;
  CollectAndRelease(injected, LostSyncTimeoutMs);
  for (const std::uint8_t vk : injected.released) {
    if (std::ranges::find(released, vk) == released.end()) released.push_back(vk);
  }
  std::optional<HandleKeyCall> call;
  if (lost.call && lost.call->function == hostkit::ExportIndex::HandleKey) {
    call = HandleKeyCall{lost.call->arguments[0], lost.call->arguments[1], lost.call->arguments[2]};
  }
  throw PluginLost(lost.what(), std::move(released), call, lost.index);
}

void PluginSession::EndWorker() {
  recentlyHandled_.clear();
  startingCalls_.clear();
  if (!worker_) return;
  // Unloaded first, for the look at what it leaves: a worker that quits reports nothing.
  if (worker_->loaded()) {
    try {
      worker_->Unload();
    } catch (const hostkit::WorkerLost& lost) {
      // A fault of the unload itself is the load check's to find. One on another thread is a
      // thread of the plug-in that ran on into the unloaded DLL: a leftover, whose crash ended
      // the look for it.
      if (lost.otherThread) NoteThreadCrashedAfterUnload(lost);
    }
  }
  GatherLeftBehind();
  capture_->TagWith(nullptr);
  nextSerial_ = worker_->nextSerial();
  worker_.reset();
}

bool PluginSession::Load(std::string& error) {
  if (!capture_->active()) {
    error = NoHookMessage;
    return false;
  }
  try {
    const bool loaded = Worker().Load(path_, error);
    // The log starts again with each load.
    logCursor_ = 0;
    return loaded;
  } catch (const hostkit::WorkerLost& lost) {
    Lost(lost);
  }
}

void PluginSession::Unload(bool quick) {
  if (!worker_) return;
  try {
    worker_->Unload(quick);
  } catch (const hostkit::WorkerLost& lost) {
    Lost(lost);
  }
}

void PluginSession::GatherLeftBehind() {
  if (!worker_) return;
  for (hostkit::LeftBehind& left : worker_->TakeLeftBehind()) {
    if (std::ranges::find(leftReported_, left.identity) != leftReported_.end()) continue;
    leftReported_.push_back(left.identity);
    leftBehind_.push_back(std::move(left));
  }
}

std::vector<hostkit::LeftBehind> PluginSession::TakeLeftBehind() {
  GatherLeftBehind();
  return std::exchange(leftBehind_, {});
}

void PluginSession::NoteThreadCrashedAfterUnload(const hostkit::WorkerLost& lost) {
  hostkit::LeftBehind left;
  left.kind = hostkit::LeftoverKind::Thread;
  left.text = std::string(lost.what()) + ", a thread still running after the DLL was unloaded";
  left.identity = "crashed thread";
  if (std::ranges::find(leftReported_, left.identity) != leftReported_.end()) return;
  leftReported_.push_back(left.identity);
  leftBehind_.push_back(std::move(left));
}

std::vector<hostkit::LeftBehind> PluginSession::UnloadAndFindLeftovers() {
  if (worker_) {
    try {
      worker_->Unload();
    } catch (const hostkit::WorkerLost& lost) {
      if (!lost.otherThread) Lost(lost);
      NoteThreadCrashedAfterUnload(lost);
      EndWorker();
    }
  }
  return TakeLeftBehind();
}

PluginSession::Configured PluginSession::ConfigureWithOwner() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a value the worker turns into its owner window.
  auto* const owner = reinterpret_cast<HWND>(hostkit::worker::OwnerWindowArgument);
  Configured configured{dll().Configure(owner), {}};
  GatherLeftBehind();
  std::erase_if(leftBehind_, [&](hostkit::LeftBehind& left) {
    if (!hostkit::IsOwnerChange(left.kind)) return false;
    configured.ownerChanges.push_back(std::move(left));
    return true;
  });
  return configured;
}

std::string PluginSession::NoHookAccount() {
  if (worker_) {
    try {
      worker_->RefreshImports();
    } catch (const hostkit::WorkerLost&) {
      return NoHookMessage;
    }
    if (!worker_->keyboardHooks().empty()) {
      const hostkit::LeftBehind& hook = worker_->keyboardHooks().front();
      return "plughost's low-level keyboard hook saw nothing: the plug-in's " + hook.detail +
             " hook" + (hook.place.empty() ? "" : " (" + hook.place + ")") +
             (hook.cause.empty() ? "" : ", installed by " + hook.cause) +
             ", is installed in its worker and holds up every key";
    }
  }
  return NoHookMessage;
}

hostkit::GuardedExports PluginSession::dll() {
  return hostkit::GuardedExports(
      [this](std::size_t index, std::initializer_list<std::uint32_t> arguments) {
        try {
          GuardedResult result =
              CallWorker({ExportCall(index, arguments)}, hostkit::worker::StopAt::Never).at(0);
          if (index == hostkit::ExportIndex::HandleKey && result.value != 0) {
            const std::uint32_t* values = arguments.begin();
            NoteHandled({values[0], values[1], values[2]});
          }
          return result;
        } catch (const hostkit::WorkerLost& lost) {
          Lost(lost);
        }
      });
}

std::vector<GuardedResult> PluginSession::HandleKeys(const std::vector<HandleKeyCall>& calls,
                                                     std::uint32_t stopAt) {
  std::vector<hostkit::worker::Call> made;
  made.reserve(calls.size());
  for (const HandleKeyCall& call : calls) {
    made.push_back(
        ExportCall(hostkit::ExportIndex::HandleKey, {call.first, call.keyCode, call.keyState}));
  }
  try {
    std::vector<GuardedResult> results = Run(made, stopAt);
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i].value != 0) NoteHandled(calls[i]);
    }
    return results;
  } catch (const hostkit::WorkerLost& lost) {
    Lost(lost);
  }
}

std::vector<PluginSession::Played> PluginSession::PlayFromFreshLoads(
    const std::vector<std::vector<HandleKeyCall>>& series) {
  std::vector<hostkit::worker::Call> made;
  std::vector<std::pair<std::size_t, std::size_t>> places;  // of each made call: series, call
  for (std::size_t s = 0; s < series.size(); ++s) {
    made.push_back({hostkit::worker::ReloadFunction, 0, {}});
    places.emplace_back(s, SIZE_MAX);
    for (std::size_t c = 0; c < series[s].size(); ++c) {
      const HandleKeyCall& call = series[s][c];
      made.push_back(
          ExportCall(hostkit::ExportIndex::HandleKey, {call.first, call.keyCode, call.keyState}));
      places.emplace_back(s, c);
    }
  }
  std::vector<GuardedResult> results;
  try {
    try {
      results = Run(made, hostkit::worker::StopAt::Never);
      // Each series' load started the log again: what it holds is the last one's.
      logCursor_ = 0;
    } catch (const hostkit::WorkerLost& lost) {
      Lost(lost);
    }
  } catch (PluginLost& lost) {
    // Named by its series and its place there.
    if (lost.index && *lost.index < places.size()) {
      lost.series = places[*lost.index].first;
      lost.index = places[*lost.index].second;
    }
    throw;
  }
  Injected injected;
  Collect(injected);
  const bool cutShort = worker_ && worker_->CutShort();
  if (results.size() < made.size() && !cutShort) {
    std::string error = "reloading " + FileName(path_) + " failed";
    if (worker_ && !worker_->loadError().empty()) error += ": " + worker_->loadError();
    if (const std::string raised = LoaderException(); !raised.empty()) error += ": " + raised;
    // What the unload before it left may be why: said here, where the failure is reported.
    GatherLeftBehind();
    for (const hostkit::LeftBehind& left : leftBehind_) {
      if (!left.unload.empty()) {
        error += "; the unload before it found that " + left.text;
        break;
      }
    }
    EndWorker();
    throw PluginLost(error, injected.released);
  }
  std::vector<Played> played(series.size());
  for (std::size_t s = 0; s < series.size(); ++s) {
    played[s].keys.resize(series[s].size());
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto [s, c] = places[i];
    if (c != SIZE_MAX) played[s].results.push_back(results[i]);
  }
  for (std::size_t e = 0; e < injected.events.size(); ++e) {
    const std::size_t index = injected.callIndex[e];
    if (index >= places.size() || places[index].second == SIZE_MAX) continue;
    played[places[index].first].keys[places[index].second].push_back(injected.events[e]);
  }
  // Only the series played to their end.
  std::size_t complete = 0;
  while (complete < series.size() && played[complete].results.size() == series[complete].size()) {
    ++complete;
  }
  played.resize(complete);
  return played;
}

PluginSession::Enumeration PluginSession::EnumerateFunctions(std::uint32_t indexes,
                                                             std::size_t textBytes,
                                                             std::size_t keptBytes) {
  using hostkit::worker::StopAt::Breach;
  using hostkit::worker::StopAt::Zero;
  Enumeration enumeration;
  std::unordered_map<std::uint32_t, std::optional<hostkit::WorkerProcess::TextAt>> readAt;
  for (std::uint32_t begin = 0; begin < indexes;) {
    const std::uint32_t end = std::min(indexes, begin + hostkit::worker::MaxCalls);
    std::vector<hostkit::worker::Call> calls;
    for (std::uint32_t index = begin; index < end; ++index) {
      calls.push_back(ExportCall(hostkit::ExportIndex::EnumerateProgrammableFunction, {index}));
    }
    std::vector<GuardedResult> results;
    try {
      results = CallWorker(calls, Zero | Breach);
    } catch (const hostkit::WorkerLost& lost) {
      Lost(lost);
    }
    for (const GuardedResult& result : results) {
      if (!result.breach.empty()) {
        enumeration.breach = result.breach;
        return enumeration;
      }
      if (result.value == 0) {
        enumeration.reachedNull = true;
        return enumeration;
      }
      Described described;
      described.pointer = result.value;
      // A list that repeats its pointers is read once a pointer.
      auto cached = readAt.find(result.value);
      if (cached == readAt.end()) {
        cached = readAt.emplace(result.value, worker_->ReadText(result.value, textBytes)).first;
      }
      if (std::optional<hostkit::WorkerProcess::TextAt> read = cached->second) {
        described.readable = true;
        described.ended = read->ended;
        described.digest = TextDigest(read->text);
        // One that cannot be read whole is the last: kept for the account of it.
        described.kept = read->text.size() <= keptBytes || !read->ended;
        if (described.kept) {
          keptBytes -= std::min(keptBytes, read->text.size());
          described.text = std::move(read->text);
        }
      }
      const bool whole = described.readable && described.ended;
      enumeration.functions.push_back(std::move(described));
      if (!whole) return enumeration;
    }
    if (results.size() < calls.size()) return enumeration;
    begin = end;
  }
  return enumeration;
}

std::vector<GuardedResult> PluginSession::Run(const std::vector<hostkit::worker::Call>& calls,
                                              std::uint32_t stopAt) {
  hostkit::WorkerProcess& worker = Worker();
  worker.SetDeadline(calls.size() > 1 ? deadline_ : std::nullopt);
  return CallWorker(calls, stopAt);
}

std::vector<GuardedResult> PluginSession::CallWorker(
    const std::vector<hostkit::worker::Call>& calls, std::uint32_t stopAt) {
  hostkit::WorkerProcess& worker = Worker();
  std::vector<GuardedResult> results = worker.Calls(calls, stopAt);
  // Named while the worker still knows them: the calls of this request.
  for (const std::int32_t serial : worker.Imports().startingCalls) {
    const auto call = worker.CallOf(serial);
    if (!call || StartingCall(serial)) continue;
    if (startingCalls_.size() == StartingCallsKept) startingCalls_.pop_front();
    startingCalls_.emplace_back(serial, *call);
  }
  return results;
}

std::optional<hostkit::worker::Call> PluginSession::StartingCall(LONG serial) const {
  for (const auto& [starter, call] : startingCalls_) {
    if (starter == serial) return call;
  }
  return std::nullopt;
}

void PluginSession::NoteLateKeys(const LateKeys& late) {
  if (firstLate_) {
    // The rest of what the same thread sent, seen in a later sync.
    if (late.startedBy && firstLate_->startedBy &&
        late.startedBy->serial == firstLate_->startedBy->serial) {
      firstLate_->events.insert(firstLate_->events.end(), late.events.begin(), late.events.end());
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

void PluginSession::NoteHandled(const HandleKeyCall& call) {
  if (recentlyHandled_.size() == HandledKept) recentlyHandled_.erase(recentlyHandled_.begin());
  recentlyHandled_.push_back({call, GetTickCount()});
}

std::vector<WindowLookup> PluginSession::WindowLookups() const {
  if (!worker_) return {};
  std::vector<WindowLookup> lookups;
  for (const hostkit::WindowLookup& seen : worker_->Imports().lookups) {
    WindowLookup lookup{FinderName(seen.finder), TextOf(seen.windowClass), std::nullopt,
                        TextOf(seen.title)};
    if (static_cast<hostkit::TextKind>(seen.windowClass.kind) == hostkit::TextKind::Atom) {
      lookup.classAtom = static_cast<std::uint16_t>(seen.windowClass.atom);
    }
    lookups.push_back(std::move(lookup));
  }
  return lookups;
}

bool PluginSession::AskedForForeground() const {
  return worker_ && worker_->Imports().foregroundQueries > 0;
}

std::string PluginSession::LoaderException() const {
  return worker_ ? worker_->LoaderException() : std::string();
}

hostkit::ResourceSample PluginSession::SampleResources() {
  try {
    return Worker().Sample();
  } catch (const hostkit::WorkerLost& lost) {
    Lost(lost);
  }
}

bool PluginSession::Collect(Injected& injected) {
  return CollectAndRelease(injected, SyncTimeoutMs);
}

bool PluginSession::CollectHolding(Injected& injected) {
  return CollectAndRelease(injected, SyncTimeoutMs, true);
}

std::vector<PluginSession::Logged> PluginSession::FromLog(
    const std::vector<hostkit::CapturedKey>& keys) {
  std::vector<Logged> logged(keys.size());
  if (!worker_ || keys.empty()) return logged;
  std::vector<hostkit::SeenKey> seen;
  seen.reserve(keys.size());
  for (const hostkit::CapturedKey& key : keys) {
    seen.push_back({key.vk, !key.down, std::max(key.serial, key.lastSerial)});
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
    if (origin != hostkit::KeyOrigin::StartedThread) continue;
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
  StartedBy startedBy{logged.serial, {}, std::nullopt, logged.msAfterReturn};
  if (call->function == hostkit::ExportIndex::HandleKey) {
    startedBy.handleKey = HandleKeyCall{call->arguments[0], call->arguments[1], call->arguments[2]};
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
  injected.events.clear();
  injected.during.clear();
  injected.callIndex.clear();
  injected.late = {};
  std::vector<Logged> logged(keys.size());
  // Lost only once every key is released.
  std::optional<hostkit::WorkerLost> lost;
  try {
    logged = FromLog(keys);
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
      const auto call = worker_ ? worker_->CallOf(serial) : std::nullopt;
      if (call && call->function == hostkit::ExportIndex::HandleKey) {
        const HandleKeyCall during{call->arguments[0], call->arguments[1], call->arguments[2]};
        if (std::find(injected.during.begin(), injected.during.end(), during) ==
            injected.during.end()) {
          injected.during.push_back(during);
        }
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
  injected.allLogged = allLogged && !injected.events.empty();
  if (!injected.late.events.empty()) NoteLateKeys(injected.late);
  held_.Apply(all);
  injected.leftDown.clear();
  injected.released.clear();
  // A plug-in that is lost holds nothing any more.
  if (holding && !lost) return synced;
  injected.released = held_.Down();
  for (const std::uint8_t vk : own.Down()) {
    if (std::ranges::find(injected.released, vk) != injected.released.end()) {
      injected.leftDown.push_back(vk);
    }
  }
  for (const std::uint8_t vk : injected.released) {
    hostkit::KeyboardCapture::Release(vk);
    held_.Release(vk);
  }
  if (lost) Lost(*lost, injected.released);
  return synced;
}

}  // namespace plughost
