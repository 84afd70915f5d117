/*
 * Shared stderr reporting for the commands. Supervised turns a PluginLost thrown by the work into
 * PrintFatal's account and PluginFailure. LoadOrSayWhyNot and PrintBreach print only when there is
 * an error or some text. FirstMissing checks paths before any worker starts.
 */
#include "tools/plughost/commands/command_errors.h"

#include <windows.h>

#include <cstdio>

#include "tools/keytrace/key_trace.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/print_error.h"

namespace plughost {

bool LoadOrSayWhyNot(PluginSession& plugin) {
  std::string error;
  if (plugin.Load(error)) return true;
  PrintError(error);
  return false;
}

void PrintFatal(const std::string& account, const std::vector<std::uint8_t>& released) {
  PrintError(account);
  if (!released.empty()) {
    PrintError("released " + keytrace::KeyList(released) + ", left down by the plug-in");
  }
}

int Supervised(const std::function<int()>& work) {
  try {
    return work();
  } catch (const PluginLost& lost) {
    PrintFatal(lost.what(), lost.released);
    return PluginFailure;
  }
}

std::optional<std::string> FirstMissing(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    // Any failed attribute lookup counts as missing, not only a path that does not exist.
    if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return path;
  }
  return std::nullopt;
}

bool PrintBreach(const std::string& text) {
  if (text.empty()) return false;
  PrintError(text);
  return true;
}

}  // namespace plughost
