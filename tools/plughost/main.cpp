// plughost: drives a Remote Wonder plug-in DLL the way the host program does, and shows what
// it sends. See --help.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/hostkit/worker/plugin_worker.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/host/interface_text.h"
#include "tools/plughost/own_fault.h"
#include "tools/stand_in_morlune/morlune_window.h"

namespace {

// Help is a printf format. The first %s takes ButtonList's lines and the second takes the default
// target class, so a literal percent sign in the text would have to be written doubled.
constexpr const char* Help = R"(plughost - drive a Remote Wonder plug-in DLL the way the host does

Usage:
  plughost info [--target] DLL          exports, version block and the plug-in's answers
  plughost press [--target] [--raw] DLL [BUTTON ...]
                                        press buttons as the host sends them to the plug-in
                                        and show what each event sent
  plughost host [--target] [--map A=DLL:N ...] DLL ... [-- BUTTON ...]
                                        load several plug-ins as the host does, offer each
                                        event to them in the order given, and show which took
                                        it and what it sent
  plughost keymap [--all-codes] DLL     press, repeat, release and hold the host's buttons
                                        of the groups the plug-in asks for (and A to F mapped
                                        to its programmable functions) and print the key map
                                        as a Markdown table; --all-codes: every key code
                                        0-65535 in states 1 and 2 instead
  plughost about DLL                    call Configure as the host does (shows the About box),
                                        owned by a window of the host's stand-in, until every
                                        window it opened is closed
  plughost check [CHECK OPTIONS] DLL|FOLDER ...
                                        check that each plug-in (every DLL of a folder) keeps
                                        the host's contract: one PASS, WARN, FAIL, SKIP or NOTE
                                        line per finding, a summary each, then a tally
  plughost check --list [--json]        the checks, one a line
  plughost interface                    the host's plug-in interface: the exports' C
                                        prototypes, each key group's bit with its buttons and
                                        their key codes, and the key states
  plughost --help                       this text
  plughost --version                    plughost's version

BUTTON is a button of the remote by name, in any case: Down is one press of it as the host
sends it, HandleKey with state 1, then 0 (the release); VolumeUp*3 a press held for 3
repeats (1, 2, 2, 2, 0); OK@1.5s (or VolumeUp@800ms) a press held that long, its repeats at
the host's pace (--repeat-every) from the press to the release; @2s alone a pause, in which
the plug-in's timers and windows go on. The buttons:
%s
A BUTTON may also be KEY[:STATE], decimal numbers from 0 to 65535 (STATE 1 when not given):
one HandleKey call with that key code and state. With no BUTTON, press and host read them
from standard input, one a line; '#' starts a comment.

press and host ask what the host asks: WhatKeysDoYouWant after loading (then the programmable
functions where the plug-in asks for them, and UseWhenNotInFocus where it is exported), and
AreYouInFocus before each event. An event goes only to a plug-in that asks for its group and
is in focus (or wants its keys when not in focus), and the line says why where it does not:
"Web (49): not delivered, Morlune.dll does not ask for the web group". host offers each event
to the plug-ins in the order given, and the first that returns nonzero takes it. Every call
is made from one thread that serves its window messages between calls, as the host's window
thread does: a plug-in's timers, its windows and the messages posted to them run there, and
what they do shows on the line of the button whose call set them going.

Options:
  --target              opens a stand-in for the window the plug-in looks for (its
                        application's), for when that application is not running: with the
                        class and title the plug-in asks Windows for, in front where it
                        compares it with the foreground window; for host, each plug-in's
  --target-class NAME   the window class of the plug-in's application, over the one it is
                        seen to look for (default where it looks for none: "%s",
                        Morlune's), for --target, keymap and check
  --target-title TITLE  the title of that window, likewise; a plug-in that looks for several
                        windows gets several: a class and a title in a row name one window,
                        and a second of either starts the next
  --timeout SECONDS     how long one call into the plug-in may take (default 5; about waits
                        for the user unless given)
  --raw                 (press) call HandleKey for each event as given, asking the plug-in
                        nothing first
  --repeat-every TIME   (press, host) the pace of the repeats while a button is held
                        (default 100ms: plughost's choice, as the host's plug-in kit does
                        not give the remote's; 0.25s, 250ms)
  --reply MESSAGE=VALUE (press, host, keymap, check) what the stand-ins answer to a private
                        message sent to them (0 where not given), so that what a plug-in
                        does with its application's answer is tried: WM_USER+136=12,
                        WM_APP+7=-1, 0x488=12; once for each message
  --front WAY           (press, host) how a stand-in the plug-in compares with the foreground
                        window comes to the front: itself (the default), never (open behind
                        another window), or owned (a window it owns, its dialog, in front)
  --map A=DLL:N         (host) the button A (to F) mapped to the programmable function N of
                        the plug-in DLL (as given, or its file name), as a user maps it in the
                        host: the button then goes to that plug-in alone, with custom set and
                        N as the key code

Check options:
  --include REGEX       run only the checks whose names REGEX finds (ECMAScript syntax)
  --exclude REGEX       leave out the checks whose names REGEX finds; wins over --include
  --warnings-as-errors  a WARN fails the plug-in too
  --json                one JSON document on standard output instead of the text
  --junit FILE          also write JUnit XML to FILE, a test case per check
  --seed N              the seed of the event sequences (printed by every run), to replay it
  --events N            how many random button presses the event sequences try (default
                        2000)
  --budget SECONDS      how long the whole check of one plug-in may take (default 60, or
                        none): the events the host sends are tried first, then as much of
                        the rest as the budget allows; the report says what was covered
keymap and check open their own stand-in and swallow every keystroke they provoke, so nothing
reaches any window.

The plug-in is loaded and called only in a worker process that plughost supervises: a call
that crashes, does not return in time, throws a C++ exception or ends the process is reported
in one line and plughost ends (check goes on with its other checks); a callee that breaks the
cdecl convention (ESP, EBX, ESI, EDI, EBP, the direction flag, the x87 stack and control word,
MXCSR, the handler chain), returns something other than 0 or 1 from HandleKey, leaves a key
down (plughost releases it) or sends keys while no call runs is reported too.

Exit status: 0 done; 1 the DLL could not be loaded, crashed, hung or broke the host's contract
(for check: a FAIL); 2 a bad command line or input; 3 (check) unfinished: plughost itself
failed while checking (an ERROR line; the other checks ran), or Ctrl+C stopped the run (its
reports are written all the same).
)";

// The buttons' names for the help, in lines of at most `width` characters, each indented.
std::string ButtonList(std::size_t width) {
  // Each line starts with one space and each word adds " name", so every name line is indented two
  // spaces. A line is flushed just before the word that would push it past `width`. The last line
  // has no newline, because Help supplies it.
  std::string list;
  std::string line = " ";
  for (const plughost::HostButton& button : plughost::HostButtons()) {
    const std::string word = std::string(" ") + button.name;
    if (line.size() + word.size() > width) {
      list += line + "\n";
      line = " ";
    }
    line += word;
  }
  return list + line;
}

// A whole decimal number that fits 32 bits.
std::optional<std::uint32_t> ParseCount(const std::string& text) {
  // Ten digits at most keep std::stoull from going out of range. "4294967295" passes, while
  // "9999999999" passes this test and is refused below. Signs, spaces and empty text are refused
  // here.
  if (text.empty() || text.size() > 10 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const unsigned long long value = std::stoull(text);
  if (value > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

// The width of the button list's lines in the help text.
constexpr std::size_t HelpWidth = 92;

// A day: a budget is a bound, and GetTickCount64 arithmetic stays far from overflow.
constexpr std::uint32_t MaxBudgetSeconds = 86400;

// Writes one line to standard error and returns the exit status for a bad command line or input,
// so each caller can simply return it.
int Usage(const std::string& problem) {
  std::fprintf(stderr, "plughost: %s (see plughost --help)\n", problem.c_str());
  return plughost::UsageFailure;
}

}  // namespace

namespace {

// The order matters. Worker mode comes first, then --help anywhere, then --version only as the
// first argument, then interface, then one pass over the options, and last the checks that each
// option suits the command. Option errors are therefore reported before an unknown command.
int Run(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // plughost starts itself in this mode for every plug-in it loads.
  if (!arguments.empty() && arguments.front() == hostkit::WorkerOption) {
    return hostkit::RunPluginWorker({arguments.begin() + 1, arguments.end()});
  }
  // Runs only in the supervising process, since a worker has already returned above.
  plughost::ReportOwnFaults();
  if (arguments.empty()) return Usage("no command given");
  // --help anywhere wins, even over a bad command or option.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h" || argument == "/?") {
      std::printf(Help, ButtonList(HelpWidth).c_str(), morlune_window::Class);
      return plughost::Success;
    }
  }

  // --version counts only as the first argument; elsewhere it reaches the option loop and is
  // refused as an unknown option.
  if (arguments.front() == "--version") {
    std::printf("plughost %s\n", PLUGHOST_VERSION);
    return plughost::Success;
  }

  const std::string command = arguments.front();
  // interface is handled before the option loop, so any extra argument, even an option, is
  // refused.
  if (command == "interface") {
    if (arguments.size() > 1) return Usage("interface takes no arguments");
    std::fputs(plughost::InterfaceText().c_str(), stdout);
    return plughost::Success;
  }
  // `check` is a reference into commandLine, so check options set through it land in the command
  // line that is passed on.
  plughost::CommandLine commandLine;
  plughost::CheckOptions& check = commandLine.check;
  std::vector<std::string> rest;
  // After "--": host's buttons.
  std::optional<std::vector<std::string>> buttons;
  bool checkOption = false;
  bool repeatEveryGiven = false;
  bool frontGiven = false;
  // Starts after the command. Options and DLL paths may come in any order. Anything that does not
  // start with "--" is kept in `rest`.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--") {
      // Everything after "--" is taken as a button, even if it looks like an option. Only host
      // accepts "--", and that is checked after the loop.
      buttons.emplace(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
      break;
    }
    const bool takesValue =
        argument == "--target-class" || argument == "--target-title" || argument == "--timeout" ||
        argument == "--junit" || argument == "--include" || argument == "--exclude" ||
        argument == "--seed" || argument == "--events" || argument == "--budget" ||
        argument == "--map" || argument == "--repeat-every" || argument == "--reply" ||
        argument == "--front";
    // An option that takes a value cannot be the last argument. Otherwise arguments[++i] takes the
    // next argument as its value, even one starting with "--".
    if (takesValue && i + 1 == arguments.size()) return Usage(argument + " needs a value");
    const bool checkOnly = argument == "--list" || argument == "--json" || argument == "--junit" ||
                           argument == "--include" || argument == "--exclude" ||
                           argument == "--warnings-as-errors" || argument == "--seed" ||
                           argument == "--events" || argument == "--budget";
    // These are only recorded here; they are refused for other commands once the loop is done.
    checkOption = checkOption || checkOnly;
    if (argument == "--target") {
      commandLine.openTarget = true;
    } else if (argument == "--raw") {
      commandLine.raw = true;
    } else if (argument == "--all-codes") {
      commandLine.allCodes = true;
    } else if (argument == "--reply") {
      std::string error;
      // --reply may be repeated, and each one is added in order.
      const auto reply = plughost::ParseReplyArgument(arguments[++i], error);
      if (!reply) return Usage(error);
      commandLine.replies.push_back(*reply);
    } else if (argument == "--front") {
      const std::string& way = arguments[++i];
      using Front = plughost::CommandLine::Front;
      if (way != "itself" && way != "never" && way != "owned") {
        return Usage("bad --front '" + way + "': itself, never or owned");
      }
      // "owned" maps to Front::ThroughOwned.
      commandLine.front = way == "itself"  ? Front::Itself
                          : way == "never" ? Front::Never
                                           : Front::ThroughOwned;
      frontGiven = true;
    } else if (argument == "--map") {
      std::string error;
      const auto map = plughost::ParseMapArgument(arguments[++i], error);
      if (!map) return Usage(error);
      // Mappings are compared by key code. Since names match in any case, "a=X.dll:1" and
      // "A=Y.dll:2" collide.
      for (const plughost::MappedButton& other : commandLine.maps) {
        if (other.keyCode == map->keyCode) {
          return Usage(plughost::DescribeButton(map->keyCode) + " is mapped twice");
        }
      }
      commandLine.maps.push_back(*map);
    } else if (argument == "--target-class" || argument == "--target-title") {
      // A class and a title in a row name one window; a second of either starts the next.
      const bool isClass = argument == "--target-class";
      std::vector<plughost::GivenTarget>& windows = commandLine.givenTargets;
      // A second class or title starts a new window. "--target-class X --target-title T
      // --target-class Y" gives {X, T} and {Y}, and "--target-title T --target-class X" gives one
      // window {X, T}.
      if (windows.empty() || (isClass ? windows.back().className : windows.back().title)) {
        windows.emplace_back();
      }
      (isClass ? windows.back().className : windows.back().title) = arguments[++i];
      // An empty class is refused. An empty title is accepted.
      if (isClass && windows.back().className->empty()) {
        return Usage("--target-class needs a class name");
      }
      // The single-window fields mirror the first window, and they are set again after each of
      // these options.
      commandLine.targetClass = windows.front().className;
      commandLine.targetTitle = windows.front().title;
    } else if (argument == "--timeout") {
      std::string error;
      const auto timeout = plughost::ParseTimeoutArgument(arguments[++i], error);
      if (!timeout) return Usage(error);
      commandLine.timeoutMs = *timeout;
      // Recorded separately because about waits for the user unless a timeout is given.
      commandLine.timeoutGiven = true;
    } else if (argument == "--repeat-every") {
      std::string error;
      const auto pace = plughost::ParseDuration(arguments[++i], error);
      if (!pace) return Usage("bad pace '" + arguments[i] + "' for --repeat-every: " + error);
      commandLine.repeatEveryMs = *pace;
      repeatEveryGiven = true;
    } else if (argument == "--list") {
      check.list = true;
    } else if (argument == "--json") {
      check.json = true;
    } else if (argument == "--warnings-as-errors") {
      check.warningsAsErrors = true;
    } else if (argument == "--junit") {
      check.junitPath = arguments[++i];
    } else if (argument == "--include" || argument == "--exclude") {
      const std::string& pattern = arguments[++i];
      // The pattern is compiled only to check it; the text itself is what gets stored.
      try {
        const std::regex compiled(pattern);
      } catch (const std::regex_error&) {
        // `+` binds tighter than `+=`, so the quoted message is built as one std::string and the
        // option's name is then appended to it.
        return Usage("bad regular expression '" + pattern + "' for " += argument);
      }
      (argument == "--include" ? check.include : check.exclude) = pattern;
    } else if (argument == "--budget") {
      const std::string& text = arguments[++i];
      const auto seconds = ParseCount(text);
      // "none" passes this check even though ParseCount refuses it, and it leaves the budget
      // unset, with no limit. Zero and more than MaxBudgetSeconds are refused.
      if (text != "none" && (!seconds || *seconds == 0 || *seconds > MaxBudgetSeconds)) {
        return Usage("bad budget '" + text + "': whole seconds from 1 to " +
                     std::to_string(MaxBudgetSeconds) + ", or none");
      }
      check.budgetSeconds = text == "none" ? std::nullopt : seconds;
    } else if (argument == "--seed" || argument == "--events") {
      const std::string& text = arguments[++i];
      const auto number = ParseCount(text);
      // Seed 0 is allowed, but zero events are refused.
      if (!number || (argument == "--events" && *number == 0)) {
        return Usage("bad number '" + text + "' for " += argument);
      }
      if (argument == "--seed") {
        check.seed = *number;
      } else {
        check.events = *number;
      }
    } else if (argument.rfind("--", 0) == 0) {
      return Usage("unknown option '" + argument + "'");
    } else {
      rest.push_back(argument);
    }
  }
  // The command is checked only after the loop, so an option error in the same line is reported
  // first.
  if (command != "info" && command != "press" && command != "host" && command != "keymap" &&
      command != "about" && command != "check") {
    return Usage("unknown command '" + command + "'");
  }
  if (buttons && command != "host") return Usage("'--' goes with host, before its buttons");
  if (commandLine.raw && command != "press") return Usage("--raw goes with press");
  if (commandLine.allCodes && command != "keymap") return Usage("--all-codes goes with keymap");
  if (repeatEveryGiven && command != "press" && command != "host") {
    return Usage("--repeat-every goes with press and host");
  }
  if (frontGiven && command != "press" && command != "host") {
    return Usage("--front goes with press and host");
  }
  if (!commandLine.replies.empty() && command != "press" && command != "host" &&
      command != "keymap" && command != "check") {
    return Usage("--reply goes with press, host, keymap and check");
  }
  {
    // The --reply answers and the --front way go to hostkit::StandInWindow::Behave before any
    // command runs. Anything other than never or owned, including no --front at all, becomes
    // Front::Itself.
    std::vector<std::pair<UINT, LRESULT>> answers;
    for (const plughost::Reply& reply : commandLine.replies) {
      answers.emplace_back(reply.message, reply.value);
    }
    using Front = hostkit::StandInWindow::Front;
    const Front front = commandLine.front == plughost::CommandLine::Front::Never ? Front::Never
                        : commandLine.front == plughost::CommandLine::Front::ThroughOwned
                            ? Front::ThroughOwned
                            : Front::Itself;
    hostkit::StandInWindow::Behave(front, std::move(answers));
  }
  // This check runs after Behave, but it still comes before any command.
  if (!commandLine.maps.empty() && command != "host") return Usage("--map goes with host");
  if (checkOption && command != "check") {
    return Usage(
        "--list, --json, --junit, --include, --exclude, --warnings-as-errors, --seed, "
        "--events and --budget go with check");
  }
  if (commandLine.openTarget && command != "info" && command != "press" && command != "host") {
    return Usage("--target goes with info, press and host");
  }
  // check --list runs with no path. Otherwise each path must exist and may be a DLL or a folder;
  // FirstMissing names the first one that is not found.
  if (command == "check") {
    if (check.list) {
      if (!rest.empty()) return Usage("check --list takes no DLL");
      return plughost::Check(commandLine);
    }
    if (rest.empty()) return Usage("check needs the path of a plug-in DLL");
    if (const auto missing = plughost::FirstMissing(rest)) return Usage("no file " + *missing);
    check.paths = rest;
    return plughost::Check(commandLine);
  }
  if (rest.empty()) return Usage(command + " needs the path of a plug-in DLL");
  // Returns the status to exit with at the first bad button, or nothing once all of them have
  // parsed into `keys`.
  const auto parseKeys = [](const std::vector<std::string>& texts,
                            std::vector<plughost::KeyArgument>& keys) {
    for (const std::string& text : texts) {
      std::string error;
      const auto key = plughost::ParseKeyArgument(text, error);
      if (!key) return std::optional<int>(Usage(error));
      keys.push_back(*key);
    }
    return std::optional<int>();
  };
  std::vector<plughost::KeyArgument> keys;
  if (command == "host") {
    // Each mapping must name exactly one of the given plug-ins through NamesPlugin. Two plug-ins
    // with the same file name in different folders make a mapping by file name ambiguous.
    for (const plughost::MappedButton& map : commandLine.maps) {
      const auto named = std::ranges::count_if(
          rest, [&](const std::string& path) { return plughost::NamesPlugin(map.plugin, path); });
      if (named != 1) {
        return Usage("--map " + plughost::DescribeButton(map.keyCode) + ": " + map.plugin +
                     (named == 0 ? " is not one of the plug-ins given"
                                 : " names more than one of the plug-ins given"));
      }
    }
    // Without "--", host gets no buttons and reads its events from standard input.
    if (const auto status = parseKeys(buttons.value_or(std::vector<std::string>()), keys)) {
      return *status;
    }
    // Paths are checked only after the buttons have parsed, so a bad button is reported first.
    if (const auto missing = plughost::FirstMissing(rest)) return Usage("no file " + *missing);
    return plughost::Host(commandLine, rest, keys, stdin);
  }
  // The first positional argument is the DLL. What follows is press's buttons, and any other
  // command refuses it below.
  commandLine.dllPath = rest.front();
  rest.erase(rest.begin());
  // Before press reads its buttons from standard input.
  if (const auto missing = plughost::FirstMissing({commandLine.dllPath})) {
    return Usage("no file " + *missing);
  }

  // With no buttons on the command line, press reads them from standard input.
  if (command == "press") {
    if (const auto status = parseKeys(rest, keys)) return *status;
    return plughost::Press(commandLine, keys, stdin);
  }
  // info, keymap and about take only the DLL.
  if (!rest.empty()) return Usage(command + " takes only the DLL, not '" + rest.front() + "'");
  if (command == "info") return plughost::Info(commandLine);
  if (command == "keymap") return plughost::Keymap(commandLine);
  // about is the only command left by this point.
  return plughost::About(commandLine);
}

}  // namespace

// Catches only std::exception. Flushing stdout first means output already written appears before
// the error line, and the run ends with the status for a plug-in failure.
int main(int argc, char** argv) {
  // plughost's own failures, too, are one line and an exit status, never a runtime's report.
  try {
    return Run(argc, argv);
  } catch (const std::exception& exception) {
    std::fflush(stdout);
    std::fprintf(stderr, "plughost: %s\n", exception.what());
    return plughost::PluginFailure;
  }
}
