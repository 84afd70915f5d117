#pragma once

// Series of button presses played from fresh loads of the plug-in and judged by the sweep's
// rules, for the event sequences check: what went wrong in each, and a failing series shrunk to
// the shortest that fails the same way.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/checks/context.h"
#include "tools/plughost/host/call_text.h"

namespace plughost {

using Series = std::vector<ButtonPress>;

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

class Explorer {
 public:
  explicit Explorer(CheckContext& context) : context_(context), plugin_(context.plugin()) {}

  // The problem of each series, played from fresh loads; twice each when `twice`, to compare
  // the keys. As few requests as fit, since a request and its sync cost more than a reload. Fewer
  // than asked (none at all, at worst) when the budget ended the request.
  std::vector<std::optional<Problem>> Play(const std::vector<Series>& series, bool twice);

  // The problem of one series; none when it played clean or the budget left it unplayed.
  std::optional<Problem> Fails(const Series& series, bool twice);

  // The shortest series found that fails the same way as `series` does with `problem`, as far
  // as the budget allows.
  Series Shrink(Series series, Problem& problem, bool twice);

 private:
  CheckContext& context_;
  PluginSession& plugin_;
  // Keys `problem` says the series leaves down are let go by the plug-in's timers or windows once
  // the host's thread serves them: played again from a fresh load, with time to serve.
  // Once for each set of keys: a plug-in that leaves them down does so in many a series.
  bool LetGoWhenServed(const Series& series, const Problem& problem);
  std::map<std::string, bool> letGo_;
};

}  // namespace plughost
