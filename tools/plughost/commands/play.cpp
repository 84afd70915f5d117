// plughost press and plughost host: buttons played to plug-ins as the host plays them (press
// --raw: HandleKey called as asked), one session of each plug-in for all of them as in the
// host, and a line for each button saying what it did.

#include <functional>
#include <optional>

#include "tools/plughost/commands/command_errors.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/session/stand_in_host.h"

namespace plughost {
namespace {

// Hands out the buttons to play, one at a time, and nothing at the end; or returns a failure
// status to stop the session there.
using NextKey = std::function<std::optional<int>(std::optional<KeyArgument>&)>;

int PlayEach(const CommandLine& commandLine, const std::vector<std::string>& paths, bool nameTaker,
             const NextKey& next) {
  StandInHost host(commandLine, paths);
  std::vector<std::string> breaches;
  const bool started = host.Start(breaches);
  bool broke = false;
  for (const std::string& breach : breaches) broke |= PrintBreach(breach);
  if (!started) return PluginFailure;
  for (;;) {
    std::optional<KeyArgument> key;
    if (const auto status = next(key)) return *status;
    if (!key) {
      breaches.clear();
      std::vector<std::string> warnings;
      host.End(breaches, warnings);
      for (const std::string& breach : breaches) broke |= PrintBreach(breach);
      // Worth knowing, not a broken contract: the exit status stays.
      for (const std::string& warning : warnings) PrintBreach(warning);
      return broke ? PluginFailure : Success;
    }
    PlayedButton played;
    breaches.clear();
    // What was played is shown even when a plug-in is lost on the way.
    const auto show = [&] {
      if (!played.events.empty() || played.pauseMs) {
        std::printf("%s\n", PlayedLine(played, host.plugins(), nameTaker).c_str());
        std::fflush(stdout);
      }
      for (const std::string& breach : breaches) broke |= PrintBreach(breach);
    };
    try {
      host.Play(*key, played, breaches);
    } catch (const PluginLost&) {
      show();
      throw;
    }
    show();
  }
}

// One line of any length, without its line feed; false at the end of the input.
bool ReadLine(std::FILE* input, std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(input)) != EOF && c != '\n') line += static_cast<char>(c);
  return c != EOF || !line.empty();
}

// The keys given, or, with none, those of `input`: each line played as soon as it is read, so
// that the tool can be used interactively.
NextKey KeysFrom(const std::vector<KeyArgument>& keys, std::FILE* input) {
  if (!keys.empty()) {
    return [&keys, index = std::size_t{0}](std::optional<KeyArgument>& key) mutable {
      if (index < keys.size()) key = keys[index++];
      return std::optional<int>();
    };
  }
  return [input, number = 0](std::optional<KeyArgument>& key) mutable -> std::optional<int> {
    std::string line;
    while (ReadLine(input, line)) {
      ++number;
      std::string error;
      key = ParseKeyLine(line, error);
      if (key) return std::nullopt;
      if (!error.empty()) {
        std::fprintf(stderr, "plughost: line %d: %s\n", number, error.c_str());
        return UsageFailure;
      }
    }
    return std::nullopt;  // the end of the input: no more buttons
  };
}

}  // namespace

int Press(const CommandLine& commandLine, const std::vector<KeyArgument>& keys, std::FILE* input) {
  return Supervised(
      [&] { return PlayEach(commandLine, {commandLine.dllPath}, false, KeysFrom(keys, input)); });
}

int Host(const CommandLine& commandLine, const std::vector<std::string>& plugins,
         const std::vector<KeyArgument>& keys, std::FILE* input) {
  return Supervised([&] { return PlayEach(commandLine, plugins, true, KeysFrom(keys, input)); });
}

}  // namespace plughost
