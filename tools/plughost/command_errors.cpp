/*
 * Prints plughost's errors on standard error after flushing standard output, so both streams keep
 * their order. Helpers load a plug-in or print why not, turn a lost worker into a printed account
 * and PluginFailure, and put late keys into words.
 */
#include "tools/plughost/command_errors.h"

#include <cstdio>

#include "tools/keytrace/key_trace.h"
#include "tools/plughost/commands.h"

namespace plughost {

void PrintError(const std::string& text) {
  // Whatever stdout holds came first.
  std::fflush(stdout);
  std::fprintf(stderr, "plughost: %s\n", text.c_str());
  std::fflush(stderr);
}

bool LoadOrSayWhyNot(PluginSession& plugin) {
  std::string error;
  if (plugin.Load(error)) return true;
  PrintError(error);
  return false;
}

// The account comes first; a second line follows only when keys the plug-in left down were
// released.
void PrintFatal(const std::string& account, const std::vector<std::uint8_t>& released) {
  PrintError(account);
  if (!released.empty()) {
    PrintError("released " + keytrace::KeyList(released) + ", left down by the plug-in");
  }
}

// A PluginLost escaping `work` is printed and becomes PluginFailure; other exceptions pass
// through.
int Supervised(const std::function<int()>& work) {
  try {
    return work();
  } catch (const PluginLost& lost) {
    PrintFatal(lost.what(), lost.released);
    return PluginFailure;
  }
}

std::string LateKeysText(const PluginSession::LateKeys& late) {
  if (late.events.empty()) return {};
  // A thread a call started is named with that call, plus any keys its events leave held.
  if (late.startedBy) {
    keytrace::HeldKeys held;
    held.Apply(late.events);
    const std::vector<std::uint8_t> down = held.Down();
    return StartedThreadText(late.startedBy->call, late.events, late.startedBy->msAfterReturn) +
           (down.empty() ? "" : "; they " + LeftDownText(down));
  }
  std::string text = keytrace::FormatTrace(late.events) + " came while no call was running";
  if (!late.lastCall.empty()) {
    text += ", " + std::to_string(late.msAfterReturn) + " ms after " + late.lastCall + " returned";
  }
  return text;
}

// Returns whether a breach was printed, so callers can OR it into their failure flag.
bool PrintBreach(const std::string& text) {
  if (text.empty()) return false;
  PrintError(text);
  return true;
}

}  // namespace plughost
