#include "tools/plughost/checks/event_sequences.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>

#include "tools/plughost/checks/handle_key_sweep.h"
#include "tools/plughost/checks/series_explorer.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

constexpr std::size_t ShortestSeries = 2;
constexpr std::size_t LongestSeries = 12;
constexpr std::uint32_t MostRepeats = 2;
// One button in this many of a random series is one the plug-in does not act on.
constexpr std::uint32_t OtherButtonOneIn = 4;
// Failures that did not come again when replayed, before the exploration gives up.
constexpr std::size_t UnconfirmedLimit = 3;
// Series played in one request, each with the reload before it.
constexpr std::size_t PairsABatch = 256;
constexpr std::size_t SeriesABatch = 64;
// The buttons whose every ordered pair is tried, the host's first: however many a plug-in acts
// on, the pairs stay a fixed number.
constexpr std::size_t PairedButtons = 64;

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

// `series` and what it did: "buttons Menu (28), Digit2 (2) leave Shift down after the release".
std::string Account(const Series& series, const Problem& problem) {
  const bool own = problem.kind == Problem::Lost || problem.kind == Problem::Breach;
  return DescribePresses(series) +
         Agreeing(own ? ": " + problem.text : " " + problem.text, series.size());
}

// A series not shrunk is told up to the press where it failed, so that "after the release" is
// the last one's; Where says which that is.
Series UpTo(const Series& series, const Problem& problem) {
  return {series.begin(),
          series.begin() + static_cast<std::ptrdiff_t>(std::min(problem.at + 1, series.size()))};
}
std::string Where(const Series& series, const Problem& problem) {
  const std::size_t presses = UpTo(series, problem).size();
  if (presses == series.size()) return "";
  return presses == 1 ? " (its first press of " + std::to_string(series.size()) + ")"
                      : " (its first " + std::to_string(presses) + " presses of " +
                            std::to_string(series.size()) + ")";
}

// Keys came after their calls returned: in this check's runs, or in the sweeps'.
bool LateKeysSeen(CheckContext& context) {
  return !context.lateSenders.empty() || context.plugin().SawLateKeys();
}

// The series that failed once and not again, and the cause where one is known.
std::string UnconfirmedText(const std::vector<std::string>& unconfirmed, bool lateKeys) {
  std::string text = std::to_string(unconfirmed.size()) +
                     " series failed once and not again when replayed from a fresh load (";
  for (std::size_t i = 0; i < unconfirmed.size(); ++i) text += (i > 0 ? "; " : "") + unconfirmed[i];
  return text + (lateKeys ? "): keys it sends late, from another thread, land in later calls"
                          : "): it sent no key late, so its own state or timing differs from "
                            "one load to the next");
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
    return context.Skip(
        "cut by the budget before it began: the sweep ended before it found a button the "
        "plug-in acts on; --budget widens it");
  }
  if (buttons.empty()) {
    return context.Pass("it acts on no button with the target open: nothing to explore; " +
                        seedText);
  }
  const TargetStandIns target = context.OpenTargetStandIn();
  Explorer explorer(context);
  // Failures that did not come again, each with its series and what it did.
  std::vector<std::string> unconfirmed;
  // Shrinks a failing series and reports it, once it fails the same way again after a quiet
  // pause: keys another thread of the plug-in sent late may have landed in the first run.
  // `which` names the series ("pair 3", "random series 5").
  const auto reported = [&](const std::string& which, Series series, Problem problem, bool twice) {
    // Past the check's share, but not the budget's end; none when that came first.
    const auto replayed = [&](const Series& presses) {
      std::vector<std::optional<Problem>> again;
      if (context.BudgetSpent()) return again;
      Settle(context.plugin());
      const std::optional<ULONGLONG> deadline = context.plugin().deadline();
      context.plugin().SetDeadline(std::nullopt);
      try {
        again = explorer.Play({presses}, twice);
      } catch (const BudgetSpent&) {
        again.clear();
      }
      context.plugin().SetDeadline(deadline);
      return again;
    };
    // A lost worker is no trick of late keys: it stands without a second sight, which a crash
    // of a thread's timing may not give.
    if (problem.kind != Problem::Lost) {
      const std::vector<std::optional<Problem>> again = replayed(series);
      if (again.empty()) {
        // Said, not dropped: it may be a fault.
        context.Note(which + Where(series, problem) + ": " +
                     Account(UpTo(series, problem), problem) +
                     ", once; the budget ended before it was replayed; " + seedText);
        throw BudgetSpent("the replay of " + which);
      }
      if (!again.front() || !again.front()->Same(problem)) {
        const std::string replay = again.front()
                                       ? Where(series, *again.front()) + ", " +
                                             Account(UpTo(series, *again.front()), *again.front())
                                       : ", it did not";
        unconfirmed.push_back(which + Where(series, problem) + ": " +
                              Account(UpTo(series, problem), problem) + "; replayed" + replay);
        if (unconfirmed.size() < UnconfirmedLimit) return false;
        context.Warn(UnconfirmedText(unconfirmed, LateKeysSeen(context)) +
                     "; exploration stopped; " + seedText);
        return true;
      }
    }
    // The shortest series that fails alike, once it too is confirmed; else the one confirmed.
    Problem shrunkProblem = problem;
    try {
      Series shrunk = explorer.Shrink(series, shrunkProblem, twice);
      if (shrunk != series) {
        const std::vector<std::optional<Problem>> shrunkAgain = replayed(shrunk);
        if (!shrunkAgain.empty() && shrunkAgain.front() &&
            shrunkAgain.front()->Same(shrunkProblem)) {
          series = std::move(shrunk);
          problem = shrunkProblem;
        }
      }
    } catch (const BudgetSpent&) {
      // Shrinking is a courtesy: the failure stands as confirmed.
    }
    const Verdict verdict = problem.kind == Problem::Differs ? Verdict::Warn : Verdict::Fail;
    context.Report(verdict, Account(series, problem) + "; " + seedText);
    return true;
  };

  // Plays one batch; true once a failure is reported. `played` counts the series played, and
  // names them.
  std::size_t played = 0;
  const auto found = [&](const std::vector<Series>& batch, bool twice, const char* kind) {
    const std::size_t first = played;
    std::vector<std::optional<Problem>> problems;
    try {
      problems = explorer.Play(batch, twice);
    } catch (const BudgetSpent&) {
      // None played: the loops below end, and say so.
    }
    played += problems.size();
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const std::string which = kind + std::to_string(first + i + 1);
      if (problems[i] && reported(which, batch[i], *problems[i], twice)) return true;
    }
    return false;
  };

  const std::size_t paired = std::min(buttons.size(), PairedButtons);
  const std::size_t pairCount = paired * paired;
  std::vector<Series> batch;
  for (std::size_t pair = 0; pair < pairCount && !context.OutOfTime(); ++pair) {
    batch.push_back({buttons[pair / paired], buttons[pair % paired]});
    if (batch.size() < PairsABatch && pair + 1 < pairCount) continue;
    if (found(batch, false, "pair ")) return;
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
    if (found(batch, true, "random series ")) return;
    // The presses of the series played, which the budget may have cut short of the batch.
    for (std::size_t i = 0; i < played - before; ++i)
      events += static_cast<std::uint32_t>(batch[i].size());
    if (played - before < batch.size()) break;
  }
  if (!unconfirmed.empty()) {
    context.Note(UnconfirmedText(unconfirmed, LateKeysSeen(context)) + "; " + seedText);
  }
  const std::string pairs =
      std::to_string(pairsPlayed) + " pairs of the " +
      (paired < buttons.size() ? std::to_string(paired) + " first of the " : "") +
      std::to_string(buttons.size()) + " buttons it acts on" + leftOut;
  if (pairsPlayed == 0) {
    return context.Skip("cut by the budget before its first series: none of the " +
                        std::to_string(pairCount) + " pairs of the " +
                        std::to_string(buttons.size()) +
                        " buttons it acts on played; --budget widens it");
  }
  if (pairsPlayed < pairCount || events < wanted) {
    context.Note("cut by the budget after " + pairs +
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
