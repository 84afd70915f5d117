// Series of button presses played from fresh loads and judged call by call.

#include "tools/plughost/checks/series_explorer.h"

#include <algorithm>
#include <cstdint>

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

// Series tried while shrinking, at most.
constexpr int ShrinkAttempts = 120;

// For each call of the series' calls, the press it belongs to.
std::vector<std::size_t> PressOfCalls(const Series& series) {
  std::vector<std::size_t> pressOf;
  for (std::size_t p = 0; p < series.size(); ++p)
    pressOf.insert(pressOf.end(), series[p].repeats + 2, p);
  return pressOf;
}

bool IsRelease(const HandleKeyCall& call) {
  return (call.keyState & 0xFFFF) == KeyState::Released;
}

Problem LostIn(const Series& series, const PluginLost& lost) {
  const std::vector<std::size_t> pressOf = PressOfCalls(series);
  // Lost in a reload, the whole series stands.
  const std::size_t at =
      lost.index && *lost.index < pressOf.size() ? pressOf[*lost.index] : series.size() - 1;
  const std::string account = lost.what();
  // The call is named in the account; what it did is what makes two failures the same.
  const std::size_t named = account.find(") ");
  const std::string detail = named == std::string::npos ? account : account.substr(named + 1);
  return Problem{Problem::Lost, detail, at, account};
}

// The rules of the sweep, after every call: results 0 or 1, no breach, no key still down once
// a button is released.
std::optional<Problem> Judge(const Series& series, const PluginSession::Played& played) {
  const std::vector<HandleKeyCall> calls = Calls(series);
  const std::vector<std::size_t> pressOf = PressOfCalls(series);
  keytrace::HeldKeys held;
  for (std::size_t i = 0; i < calls.size() && i < played.results.size(); ++i) {
    const GuardedResult& result = played.results[i];
    const std::size_t at = pressOf[i];
    if (!result.breach.empty()) return Problem{Problem::Breach, result.breach, at, result.breach};
    if (result.value > 1) {
      return Problem{Problem::BadResult, "", at,
                     "make " + Describe(calls[i]) + " return " +
                         std::to_string(static_cast<std::int32_t>(result.value)) +
                         ": the host expects 0 or 1"};
    }
    held.Apply(played.keys[i]);
    if (!IsRelease(calls[i])) continue;
    if (const std::vector<std::uint8_t> down = held.Down(); !down.empty()) {
      const std::string keys = keytrace::KeyList(down);
      return Problem{Problem::LeftDown, keys, at, "leave " + keys + " down after the release"};
    }
  }
  return std::nullopt;
}

std::optional<Problem> Compare(const Series& series, const PluginSession::Played& first,
                               const PluginSession::Played& second) {
  const std::vector<HandleKeyCall> calls = Calls(series);
  const std::vector<std::size_t> pressOf = PressOfCalls(series);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const bool sameResult = first.results[i].value == second.results[i].value;
    if (sameResult && first.keys[i] == second.keys[i] && first.messages[i] == second.messages[i]) {
      continue;
    }
    if (sameResult && first.keys[i] == second.keys[i]) {
      const auto said = [](const std::string& text) { return text.empty() ? "nothing" : text; };
      return Problem{Problem::Differs, "", pressOf[i],
                     "send different window messages from two fresh loads: " + Describe(calls[i]) +
                         " " + said(first.messages[i]) + ", then " + said(second.messages[i])};
    }
    return Problem{Problem::Differs, "", pressOf[i],
                   "give different keys from two fresh loads: " + Describe(calls[i]) + " gave " +
                       std::to_string(first.results[i].value) + " " +
                       keytrace::FormatTrace(first.keys[i]) + ", then " +
                       std::to_string(second.results[i].value) + " " +
                       keytrace::FormatTrace(second.keys[i])};
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::optional<Problem>> Explorer::Play(const std::vector<Series>& series, bool twice) {
  std::vector<std::vector<HandleKeyCall>> runs;
  for (const Series& presses : series) {
    runs.push_back(Calls(presses));
    if (twice) runs.push_back(runs.back());
  }
  std::vector<PluginSession::Played> played;
  try {
    played = plugin_.PlayFromFreshLoads(runs);
  } catch (const PluginLost& lost) {
    // The request names the series that lost the worker; a replay one by one could be cut by
    // the budget and lose the account. Those before it played, but their results went with the
    // worker: they stand unjudged.
    const std::size_t at = lost.series ? *lost.series / (twice ? 2 : 1) : 0;
    std::vector<std::optional<Problem>> problems(std::min(at, series.size() - 1));
    problems.emplace_back(LostIn(series[problems.size()], lost));
    return problems;
  }
  std::vector<std::optional<Problem>> problems;
  const std::size_t complete = twice ? played.size() / 2 : played.size();
  for (std::size_t i = 0; i < complete; ++i) {
    const PluginSession::Played& first = played[twice ? 2 * i : i];
    // A key left down that the plug-in's timers let go is no problem; the rest are judged on.
    const auto judged = [&](const PluginSession::Played& run) {
      std::optional<Problem> problem = Judge(series[i], run);
      if (problem && problem->kind == Problem::LeftDown && LetGoWhenServed(series[i], *problem)) {
        problem.reset();
      }
      return problem;
    };
    std::optional<Problem> problem = judged(first);
    if (!problem && twice) problem = judged(played[2 * i + 1]);
    if (!problem && twice) problem = Compare(series[i], first, played[2 * i + 1]);
    problems.push_back(problem);
  }
  return problems;
}

bool Explorer::LetGoWhenServed(const Series& series, const Problem& problem) {
  if (!plugin_.Servable()) return false;
  // By the button and the keys: another button that leaves the same key down is another case.
  const ButtonPress& press = series[problem.at];
  const std::string key =
      std::to_string(press.first) + ":" + std::to_string(press.keyCode) + ":" + problem.detail;
  if (const auto known = letGo_.find(key); known != letGo_.end()) return known->second;
  const Series upTo(series.begin(), series.begin() + static_cast<std::ptrdiff_t>(problem.at) + 1);
  std::string error;
  if (!plugin_.Load(error)) return false;
  plugin_.HandleKeys(Calls(upTo));
  // A plain collect serves the plug-in a while for keys still down before it releases them.
  PluginSession::Injected injected;
  plugin_.Collect(injected);
  return letGo_[key] = injected.released.empty();
}

std::optional<Problem> Explorer::Fails(const Series& series, bool twice) {
  const auto problems = Play({series}, twice);
  return problems.empty() ? std::nullopt : problems.front();
}

Series Explorer::Shrink(Series series, Problem& problem, bool twice) {
  series.resize(problem.at + 1);
  int attempts = 0;
  std::size_t parts = 2;
  while (series.size() > 1 && attempts < ShrinkAttempts && !context_.OutOfTime()) {
    const std::size_t chunk = (series.size() + parts - 1) / parts;
    bool smaller = false;
    for (std::size_t start = 0; start < series.size() && attempts < ShrinkAttempts;
         start += chunk) {
      Series candidate(series.begin(), series.begin() + static_cast<std::ptrdiff_t>(start));
      candidate.insert(
          candidate.end(),
          series.begin() + static_cast<std::ptrdiff_t>(std::min(start + chunk, series.size())),
          series.end());
      ++attempts;
      const auto found = Fails(candidate, twice);
      if (found && found->Same(problem)) {
        candidate.resize(found->at + 1);
        series = candidate;
        problem = *found;
        parts = std::max<std::size_t>(parts - 1, 2);
        smaller = true;
        break;
      }
    }
    if (smaller) continue;
    if (parts >= series.size()) break;
    parts = std::min(parts * 2, series.size());
  }
  // Then the repeats, which seldom matter.
  for (std::size_t i = 0; i < series.size() && attempts < ShrinkAttempts; ++i) {
    if (series[i].repeats == 0 || context_.OutOfTime()) continue;
    Series candidate = series;
    candidate[i].repeats = 0;
    ++attempts;
    const auto found = Fails(candidate, twice);
    if (found && found->Same(problem) && found->at + 1 == candidate.size()) {
      series = candidate;
      problem = *found;
    }
  }
  return series;
}

}  // namespace plughost
