// The host's enumeration of the plug-in's programmable functions, each description read from the
// worker's memory from outside it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/strings/fnv1a.h"

namespace plughost {
namespace {

// What tells two descriptions apart once their texts are no longer kept.
std::uint64_t TextDigest(const std::string& text) {
  return strings::Fnv1a<std::uint64_t>(text.data(), text.size());
}

}  // namespace

PluginSession::Enumeration PluginSession::EnumerateFunctions(std::uint32_t indexes,
                                                             std::size_t textBytes,
                                                             std::size_t keptBytes,
                                                             std::uint32_t brokenAllowed) {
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
    // The host's enumeration is made whole, whatever deadline a run before it had; only the
    // budget's end cuts it, and one cut is no enumeration to judge.
    const auto step = [](std::size_t index) {
      return "EnumerateProgrammableFunction(" + std::to_string(index) + ")";
    };
    RefuseAfterBudget(step(begin));
    const std::vector<GuardedResult> results = AbandonIfLost([&] {
      Worker().SetDeadline(budgetEnd_);
      return CallWorker(calls, Zero | Breach);
    });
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
        // One that cannot be read whole is kept for the account of it.
        described.kept = read->text.size() <= keptBytes || !read->ended;
        if (described.kept) {
          keptBytes -= std::min(keptBytes, read->text.size());
          described.text = std::move(read->text);
        }
      }
      const bool whole = described.readable && described.ended;
      enumeration.functions.push_back(std::move(described));
      if (!whole) {
        if (brokenAllowed == 0) return enumeration;
        --brokenAllowed;
      }
    }
    if (worker_ && worker_->CutShort()) throw plughost::BudgetSpent(step(begin + results.size()));
    if (results.size() < calls.size()) return enumeration;
    begin = end;
  }
  return enumeration;
}

}  // namespace plughost
