#include "tools/plughost/checks/event_sequences.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

using Series = std::vector<ButtonPress>;

constexpr std::size_t ShortestSeries = 2;
constexpr std::size_t LongestSeries = 12;
constexpr std::uint32_t MostRepeats = 2;
// One button in this many of a random series is one the plug-in does not act on.
constexpr std::uint32_t OtherButtonOneIn = 4;
// Series tried while shrinking, at most.
constexpr int ShrinkAttempts = 120;
// Failures that did not come again when replayed, before the exploration gives up.
constexpr int UnconfirmedLimit = 3;
// Series played in one request, each with the reload before it.
constexpr std::size_t PairsABatch = 256;
constexpr std::size_t SeriesABatch = 64;
// The buttons whose every ordered pair is tried, the host's first: however many a plug-in acts
// on, the pairs stay a fixed number.
constexpr std::size_t PairedButtons = 64;

// What went wrong in a series, and where: the same kind and detail is "the same failure".
struct Problem {
  enum Kind { LeftDown, BadResult, Breach, Lost, Differs } kind;
  std::string detail;  // the keys left down, the breach, the account
  std::size_t at = 0;  // the button press it shows in
  std::string text;    // in words, after the series
  [[nodiscard]] bool Same(const Problem& other) const {
    return kind == other.kind && detail == other.detail;
  }
};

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

class Explorer {
 public:
  explicit Explorer(CheckContext& context) : context_(context), plugin_(context.plugin()) {}

  // The problem of each series, played from fresh loads; twice each when `twice`, to compare
  // the keys. As few requests as fit, since a request and its sync cost more than a reload. Fewer
  // than asked when the budget ended the request.
  std::vector<std::optional<Problem>> Play(const std::vector<Series>& series, bool twice) {
    std::vector<std::vector<HandleKeyCall>> runs;
    for (const Series& presses : series) {
      runs.push_back(Calls(presses));
      if (twice) runs.push_back(runs.back());
    }
    std::vector<PluginSession::Played> played;
    try {
      played = plugin_.PlayFromFreshLoads(runs);
    } catch (const PluginLost& lost) {
      // The worker is gone: the series one at a time, to find the one that lost it.
      if (series.size() > 1) {
        std::vector<std::optional<Problem>> problems;
        for (const Series& presses : series) {
          if (context_.OutOfTime()) break;
          const auto one = Play({presses}, twice);
          if (one.empty()) break;
          problems.push_back(one.front());
        }
        return problems;
      }
      return {LostIn(series.front(), lost)};
    }
    std::vector<std::optional<Problem>> problems;
    const std::size_t complete = twice ? played.size() / 2 : played.size();
    for (std::size_t i = 0; i < complete; ++i) {
      const PluginSession::Played& first = played[twice ? 2 * i : i];
      std::optional<Problem> problem = Judge(series[i], first);
      if (!problem && twice) problem = Judge(series[i], played[2 * i + 1]);
      if (!problem && twice) problem = Compare(series[i], first, played[2 * i + 1]);
      problems.push_back(problem);
    }
    return problems;
  }

  std::optional<Problem> Fails(const Series& series, bool twice) {
    const auto problems = Play({series}, twice);
    return problems.empty() ? std::nullopt : problems.front();
  }

  // The shortest series found that fails the same way as `series` does with `problem`, as far
  // as the budget allows.
  Series Shrink(Series series, Problem& problem, bool twice) {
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

 private:
  static Problem LostIn(const Series& series, const PluginLost& lost) {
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
  static std::optional<Problem> Judge(const Series& series, const PluginSession::Played& played) {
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

  static std::optional<Problem> Compare(const Series& series, const PluginSession::Played& first,
                                        const PluginSession::Played& second) {
    const std::vector<HandleKeyCall> calls = Calls(series);
    const std::vector<std::size_t> pressOf = PressOfCalls(series);
    for (std::size_t i = 0; i < calls.size(); ++i) {
      const bool sameResult = first.results[i].value == second.results[i].value;
      if (sameResult && first.keys[i] == second.keys[i] &&
          first.messages[i] == second.messages[i]) {
        continue;
      }
      if (sameResult && first.keys[i] == second.keys[i]) {
        const auto said = [](const std::string& text) { return text.empty() ? "nothing" : text; };
        return Problem{
            Problem::Differs, "", pressOf[i],
            "send different window messages from two fresh loads: " + Describe(calls[i]) + " " +
                said(first.messages[i]) + ", then " + said(second.messages[i])};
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

  CheckContext& context_;
  PluginSession& plugin_;
};

// The buttons the plug-in acts on in any of the states the host sends, low halves only: the
// host's own first, then its programmable functions, then other key codes.
Series ActedOn(const std::vector<HandleKeyCall>& handled, std::uint32_t functions) {
  std::set<std::tuple<bool, std::uint32_t, std::uint32_t>> seen;  // not the host's, first, code
  for (const HandleKeyCall& call : handled) {
    const std::uint32_t code = call.keyCode & 0xFFFF;
    // Other first arguments are the sweep's spread, not presses the host makes.
    const bool mapped = call.first == MappedFunction && code < functions;
    if ((call.first != 0 && !mapped) || (call.keyState & 0xFFFF) > KeyState::Repeated) continue;
    seen.insert({call.first != 0 || code >= HostKeyCodeCount, call.first, code});
  }
  Series buttons;
  for (const auto& [other, first, code] : seen) buttons.push_back({first, code, 0});
  return buttons;
}

// `what` ("leave Shift down ...") for `presses` presses: one "leaves" it.
std::string Agreeing(std::string what, std::size_t presses) {
  if (presses != 1) return what;
  for (const char* verb : {" leave ", " make ", " give "}) {
    if (what.rfind(verb, 0) == 0) return what.insert(std::string(verb).size() - 1, "s");
  }
  return what;
}

// Each press of the plug-in's, now and then with an upper half or repeats.
ButtonPress RandomPress(std::mt19937& random, const Series& buttons) {
  ButtonPress press;
  if (random() % OtherButtonOneIn != 0) {
    press = buttons[random() % buttons.size()];
  } else {
    const std::uint32_t upper = random() % 8 == 0 ? (random() & 0xFFFF0000) : 0;
    press = {0, upper | (random() & 0xFFFF), 0};
  }
  press.repeats = random() % (MostRepeats + 1);
  return press;
}

}  // namespace

void CheckEventSequences(CheckContext& context) {
  // Buttons known to send keys late are left out: their keys land in whichever call runs then.
  const std::uint32_t functions = context.MappedFunctions();
  const SweepResult& sweep = context.HandledWithTarget();
  Series buttons = ActedOn(sweep.handled, functions);
  const Series late = ActedOn(context.lateSenders, functions);
  // So are those a sweep found at fault: that fault is reported there.
  const auto atFault = [&](const ButtonPress& press) {
    return std::ranges::any_of(Calls({press}),
                               [&](const HandleKeyCall& call) { return context.Reported(call); });
  };
  Series faulty;
  std::erase_if(buttons, [&](const ButtonPress& button) {
    if (atFault(button)) faulty.push_back(button);
    return atFault(button) || std::find(late.begin(), late.end(), button) != late.end();
  });
  std::string leftOut;
  if (!late.empty()) leftOut += "; " + DescribePresses(late) + " left out: keys sent late";
  if (!faulty.empty()) leftOut += "; " + DescribePresses(faulty) + " left out: at fault alone";
  if (!leftOut.empty()) leftOut = " (" + leftOut.substr(2) + ")";
  const std::uint32_t seed = context.seed();
  const std::string seedText = "seed " + std::to_string(seed);
  if (buttons.empty() && !sweep.hostCovered) {
    return context.Note(
        "not run: the budget ended the sweep before it found a button the "
        "plug-in acts on; --budget widens it");
  }
  if (buttons.empty()) {
    return context.Pass("it acts on no button with the target open: nothing to explore; " +
                        seedText);
  }
  const TargetStandIns target = context.OpenTargetStandIn();
  Explorer explorer(context);
  // Shrinks a failing series and reports it, once it fails the same way again after a quiet
  // pause: keys another thread of the plug-in sent late may have landed in the first run.
  int unconfirmed = 0;
  const auto reported = [&](Series series, Problem problem, bool twice) {
    const auto confirmed = [&](const Series& presses) {
      Settle(context.plugin());
      // Past the budget too: a failure seen is confirmed or dropped, never left half-judged.
      const std::optional<ULONGLONG> deadline = context.plugin().deadline();
      context.plugin().SetDeadline(std::nullopt);
      const auto again = explorer.Fails(presses, twice);
      context.plugin().SetDeadline(deadline);
      return again && again->Same(problem);
    };
    if (!confirmed(series)) {
      // Too many that do not come again, and the keys of this plug-in cannot be compared call
      // by call: said once, and the exploration ends.
      if (++unconfirmed < UnconfirmedLimit) return false;
      context.Warn(std::to_string(unconfirmed) +
                   " series failed once and not again when replayed (keys sent late, from "
                   "another thread, land in later calls): exploration stopped; " +
                   seedText);
      return true;
    }
    series = explorer.Shrink(std::move(series), problem, twice);
    if (!confirmed(series)) return false;
    const Verdict verdict = problem.kind == Problem::Differs ? Verdict::Warn : Verdict::Fail;
    const std::string what = problem.kind == Problem::Lost || problem.kind == Problem::Breach
                                 ? ": " + problem.text
                                 : " " + problem.text;
    context.Report(verdict,
                   DescribePresses(series) + Agreeing(what, series.size()) + "; " + seedText);
    return true;
  };

  // Plays one batch; true once a failure is reported. `played` counts the series played.
  std::size_t played = 0;
  const auto found = [&](const std::vector<Series>& batch, bool twice) {
    const std::vector<std::optional<Problem>> problems = explorer.Play(batch, twice);
    played += problems.size();
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (problems[i] && reported(batch[i], *problems[i], twice)) return true;
    }
    return false;
  };

  const std::size_t paired = std::min(buttons.size(), PairedButtons);
  const std::size_t pairCount = paired * paired;
  std::vector<Series> batch;
  for (std::size_t pair = 0; pair < pairCount && !context.OutOfTime(); ++pair) {
    batch.push_back({buttons[pair / paired], buttons[pair % paired]});
    if (batch.size() < PairsABatch && pair + 1 < pairCount) continue;
    if (found(batch, false)) return;
    batch.clear();
  }
  const std::size_t pairsPlayed = played;

  // Seeded, and drawn with nothing but the generator itself, so a seed gives the same series on
  // every machine.
  std::mt19937 random(seed);
  std::uint32_t events = 0;
  played = 0;
  // Events are button presses, each with its repeats and release.
  const std::uint32_t wanted = context.options().check.events;
  while (events < wanted && !context.OutOfTime()) {
    batch.clear();
    std::uint32_t batchEvents = 0;
    while (batch.size() < SeriesABatch && events + batchEvents < wanted) {
      const std::size_t length = ShortestSeries + random() % (LongestSeries - ShortestSeries + 1);
      Series series;
      while (series.size() < length) {
        const ButtonPress press = RandomPress(random, buttons);
        if (!atFault(press)) series.push_back(press);
      }
      batchEvents += static_cast<std::uint32_t>(length);
      batch.push_back(std::move(series));
    }
    const std::size_t before = played;
    if (found(batch, true)) return;
    if (played - before < batch.size()) break;  // the budget ended the request
    events += batchEvents;
  }
  const std::string pairs =
      std::to_string(pairsPlayed) + " pairs of the " +
      (paired < buttons.size() ? std::to_string(paired) + " first of the " : "") +
      std::to_string(buttons.size()) + " buttons it acts on" + leftOut;
  if (pairsPlayed < pairCount || events < wanted) {
    context.Note("the budget ended it after " + pairs +
                 (pairsPlayed < pairCount ? " (of " + std::to_string(pairCount) + ")" : "") +
                 " and " + std::to_string(events) + " of " + std::to_string(wanted) +
                 " random button presses; --budget widens it");
  }
  context.Pass(pairs + ", then " + std::to_string(played) + " random series of " +
               std::to_string(events) +
               " button presses, each from a fresh load: results 0 or 1, no key still down after a "
               "release, the same keys from two loads; " +
               seedText);
}

}  // namespace plughost
