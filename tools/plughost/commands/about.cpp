// plughost about: Configure as the host calls it, given a window of the host's stand-in as its
// owner, and served until every window it opened is closed (Morlune's About box, a modeless
// settings dialog). The host ignores what Configure returns (many declare it with none): so
// does this.

#include "tools/plughost/commands/command_errors.h"
#include "tools/plughost/commands/commands.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {
namespace {

constexpr DWORD WindowPollMs = 100;

struct ShownWindows {
  DWORD processId;
  bool any;
};

BOOL CALLBACK NoteShown(HWND window, LPARAM shown) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): our own record, passed as an LPARAM.
  auto& windows = *reinterpret_cast<ShownWindows*>(shown);
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId == windows.processId && IsWindowVisible(window) != 0) windows.any = true;
  return windows.any ? FALSE : TRUE;
}

// A window of the worker's on the screen: the plug-in's, as the host's stand-in is hidden.
bool ShowsWindow(DWORD workerProcessId) {
  ShownWindows shown{workerProcessId, false};
  EnumWindows(&NoteShown, reinterpret_cast<LPARAM>(&shown));
  return shown.any;
}

}  // namespace

int About(const CommandLine& commandLine) {
  return Supervised([&] {
    // The box waits for the user: no time limit unless one is asked for.
    PluginSession plugin(
        commandLine.dllPath,
        commandLine.timeoutGiven ? commandLine.timeoutMs : hostkit::WorkerProcess::NoLimit,
        hostkit::KeyboardCapture::Delivery::PassThrough);
    if (!LoadOrSayWhyNot(plugin)) return PluginFailure;
    const PluginSession::Configured configured = plugin.ConfigureWithOwner();
    bool broke = PrintBreach(configured.result.breach);
    for (const hostkit::LeftBehind& change : configured.ownerChanges) {
      broke = PrintBreach(change.text) || broke;
    }
    // A modeless dialog stays for as long as the user keeps it: the worker serves it meanwhile.
    if (configured.result.breach.empty() && ShowsWindow(plugin.WorkerProcessIdIfAny())) {
      std::printf("Configure returned with its window open: plughost waits until it is closed\n");
      std::fflush(stdout);
      while (ShowsWindow(plugin.WorkerProcessIdIfAny())) Sleep(WindowPollMs);
    }
    // A worker the dialog crashed is reported here, not taken for a dialog closed.
    plugin.Unload();
    std::printf("Configure done\n");
    return broke ? PluginFailure : Success;
  });
}

}  // namespace plughost
