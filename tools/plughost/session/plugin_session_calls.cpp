// The ways a session calls the plug-in in its worker: an export at a time, a run of HandleKey
// calls, and series of them each played from a fresh load; and what it remembers of the calls
// made, for naming the cause of keys sent late.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {
namespace {

constexpr std::size_t HandledKept = 8;
// Calls that started threads remembered, for naming the call behind keys a thread sends long
// after it.
constexpr std::size_t StartingCallsKept = 64;

}  // namespace

hostkit::worker::Call PluginSession::ExportCall(std::size_t index,
                                                std::initializer_list<std::uint32_t> arguments) {
  hostkit::worker::Call call{static_cast<std::uint32_t>(index), 0, {}};
  for (const std::uint32_t argument : arguments) {
    if (call.count < hostkit::worker::MaxArguments) call.arguments[call.count++] = argument;
  }
  return call;
}

std::optional<HandleKeyCall> PluginSession::AsHandleKey(
    const std::optional<hostkit::worker::Call>& call) {
  if (!call || call->function != hostkit::ExportIndex::HandleKey) return std::nullopt;
  return HandleKeyCall{call->arguments[0], call->arguments[1], call->arguments[2]};
}

hostkit::GuardedExports PluginSession::dll() {
  return hostkit::GuardedExports(
      [this](std::size_t index, std::initializer_list<std::uint32_t> arguments) {
        return AbandonIfLost([&] {
          // Through Run: a single call is always made, whatever deadline a run before it had.
          GuardedResult result =
              Run({ExportCall(index, arguments)}, hostkit::worker::StopAt::Never).at(0);
          if (index == hostkit::ExportIndex::HandleKey && result.value != 0) {
            const std::uint32_t* values = arguments.begin();
            NoteHandled({values[0], values[1], values[2]}, GetTickCount());
          }
          return result;
        });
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
  return AbandonIfLost([&] {
    // When the run began: a key a thread sends after its call may come while later calls run.
    const DWORD startedAt = GetTickCount();
    std::vector<GuardedResult> results = Run(made, stopAt);
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (results[i].value != 0) NoteHandled(calls[i], startedAt);
    }
    return results;
  });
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
    AbandonIfLost([&] {
      results = Run(made, hostkit::worker::StopAt::Never);
      // Each series' load started the log again: what it holds is the last one's.
      logCursor_ = 0;
      messageCursor_ = 0;
      effectCursor_ = 0;
      placeCursor_ = 0;
    });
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
    PluginLost lost(error, injected.released);
    lost.series = places[results.size()].first;  // the series whose load failed
    throw PluginLost(std::move(lost));
  }
  std::vector<Played> played(series.size());
  for (std::size_t s = 0; s < series.size(); ++s) {
    played[s].keys.resize(series[s].size());
  }
  for (std::size_t i = 0; i < results.size(); ++i) {
    const auto [s, c] = places[i];
    if (c == SIZE_MAX) continue;
    played[s].results.push_back(results[i]);
    played[s].messages.push_back(CallMessagesText(results[i].messages, true));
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

void PluginSession::RefuseAfterBudget(const std::string& step) const {
  if (BudgetSpent()) throw plughost::BudgetSpent(step);
}

std::vector<GuardedResult> PluginSession::Run(const std::vector<hostkit::worker::Call>& calls,
                                              std::uint32_t stopAt) {
  if (!calls.empty()) {
    const hostkit::worker::Call& call = calls.front();
    RefuseAfterBudget(call.function < std::size(hostkit::PluginExportNames)
                          ? hostkit::FormatCall(hostkit::PluginExportNames[call.function],
                                                call.arguments, call.count)
                          : "a load of " + FileName(path_));
  }
  hostkit::WorkerProcess& worker = Worker();
  worker.SetDeadline(calls.size() > 1 ? (deadline_ ? deadline_ : budgetEnd_) : std::nullopt);
  return CallWorker(calls, stopAt);
}

std::vector<GuardedResult> PluginSession::CallWorker(
    const std::vector<hostkit::worker::Call>& calls, std::uint32_t stopAt) {
  hostkit::WorkerProcess& worker = Worker();
  std::vector<GuardedResult> results = worker.Calls(calls, stopAt);
  if (unansweredMs_ == 0) {
    for (std::size_t i = 0; i < results.size(); ++i) callTimes_.Add(calls[i], results[i].ownTime);
  }
  // Named while the worker still knows them: the calls of this request.
  for (const std::int32_t serial : worker.Imports().startingCalls) {
    const auto call = worker.CallOf(serial);
    if (!call || StartingCall(serial)) continue;
    if (startingCalls_.size() == StartingCallsKept) startingCalls_.pop_front();
    startingCalls_.emplace_back(serial, *call);
  }
  NotePlaces();
  setGoing_ = setGoing_ || worker.Servable() || !worker.Imports().startingCalls.empty();
  return results;
}

std::optional<hostkit::worker::Call> PluginSession::StartingCall(LONG serial) const {
  for (const auto& [starter, call] : startingCalls_) {
    if (starter == serial) return call;
  }
  return std::nullopt;
}

void PluginSession::NoteHandled(const HandleKeyCall& call, DWORD at) {
  if (recentlyHandled_.size() == HandledKept) recentlyHandled_.erase(recentlyHandled_.begin());
  recentlyHandled_.push_back({call, at});
}

}  // namespace plughost
