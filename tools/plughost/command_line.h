#pragma once

// What plughost's command line asks for, as every part of it reads it: the options, the
// defaults and the exit statuses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/plughost/host/target_window.h"
#include "tools/plughost/key_argument.h"
#include "tools/plughost/reply_argument.h"
#include "tools/plughost/timeout_argument.h"

namespace plughost {

// Exit statuses.
inline constexpr int Success = 0;
inline constexpr int PluginFailure =
    1;  // the DLL could not be loaded or used, or broke the contract
inline constexpr int UsageFailure = 2;  // a bad command line or bad input
// check: plughost itself failed while checking (an ERROR line), so a check is unfinished.
inline constexpr int OwnFailure = 3;

// How deep check's event sequences go by default (--events): random events after the pairs.
inline constexpr std::uint32_t DefaultSequenceEvents = 2000;

// The time one plug-in's whole check may take by default (--budget): enough for Morlune.dll in
// full where Wine runs natively; the sweeps and the exploration share what is left of it.
inline constexpr std::uint32_t DefaultBudgetSeconds = 60;

// What only check takes.
struct CheckOptions {
  std::vector<std::string> paths;  // DLLs, and folders of them
  bool list = false;               // --list: the checks, not a run
  bool json = false;               // --json: one JSON document on standard output
  std::string junitPath;           // --junit FILE
  std::string include, exclude;    // --include/--exclude REGEX on check names
  bool warningsAsErrors = false;
  std::optional<std::uint32_t> seed;  // --seed N; a new one each run otherwise
  std::uint32_t events = DefaultSequenceEvents;
  std::optional<std::uint32_t> budgetSeconds = DefaultBudgetSeconds;  // --budget; none: no limit
};

struct CommandLine {
  std::string dllPath;
  bool openTarget = false;  // --target: a stand-in target window
  // --target-class and --target-title: the target windows as given, over those the plug-in is
  // seen to look for; the first window's apart, as the report names it.
  std::vector<GivenTarget> givenTargets;
  std::optional<std::string> targetClass, targetTitle;
  std::uint32_t timeoutMs = DefaultTimeoutMs;  // --timeout: the limit on every call
  bool timeoutGiven = false;
  bool raw = false;                // press --raw: HandleKey called directly, as asked
  bool allCodes = false;           // keymap --all-codes: every key code, not the host's buttons
  std::vector<MappedButton> maps;  // host --map
  std::vector<Reply> replies;      // --reply: what the stand-ins answer
  // --front: how a stand-in comes to the front where the plug-in compares it with the foreground
  // window: itself (the default), never (open behind another), through a window it owns.
  enum class Front : std::uint8_t { Itself, Never, ThroughOwned } front = Front::Itself;
  // --repeat-every: the host's pace of repeats while a button is held (press, host).
  std::uint32_t repeatEveryMs = DefaultRepeatEveryMs;
  CheckOptions check;
};

}  // namespace plughost
