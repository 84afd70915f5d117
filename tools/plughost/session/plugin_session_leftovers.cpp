// What the plug-in left behind, as a session gives it: each leftover once, those Configure left
// on its owner window apart, and a keyboard hook of the plug-in's named where plughost's saw
// nothing.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/words/exception_text.h"
#include "tools/hostkit/words/leftover_text.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// Lets each leftover through once per session: anything whose identity is already in leftReported_
// is dropped, even within the same batch, because each identity is recorded before the next one is
// checked. With no worker, nothing is gathered.
void PluginSession::GatherLeftBehind() {
  if (!worker_) return;
  for (hostkit::LeftBehind& left : worker_->TakeLeftBehind()) {
    if (std::ranges::find(leftReported_, left.identity) != leftReported_.end()) continue;
    leftReported_.push_back(left.identity);
    leftBehind_.push_back(std::move(left));
  }
}

// Gathers first, then hands over everything pending and empties leftBehind_. A second call
// therefore returns only what arrived since, never anything already returned.
std::vector<hostkit::LeftBehind> PluginSession::TakeLeftBehind() {
  GatherLeftBehind();
  return std::exchange(leftBehind_, {});
}

void PluginSession::NoteThreadCrashedAfterUnload(const hostkit::WorkerLost& lost) {
  hostkit::LeftBehind left;
  left.kind = hostkit::LeftoverKind::Thread;
  if (const auto& call = lost.threadStartedBy) {
    // The argument count is capped at MaxArguments, so a count larger than the array held for the
    // call cannot be formatted past it.
    left.cause = hostkit::FormatCall(hostkit::PluginExportNames[call->function], call->arguments,
                                     std::min(call->count, hostkit::worker::MaxArguments));
    left.text = left.cause +
                " started a thread still running after the DLL was unloaded, which crashed: " +
                lost.threadFault;
  } else {
    left.text = std::string(lost.what()) + ", a thread still running after the DLL was unloaded";
  }
  // A fixed identity means only the first crashed thread is reported in a session; later ones are
  // skipped by the check below.
  left.identity = "crashed thread";
  if (std::ranges::find(leftReported_, left.identity) != leftReported_.end()) return;
  leftReported_.push_back(left.identity);
  leftBehind_.push_back(std::move(left));
}

void PluginSession::NoteLostWhileUnloading(const hostkit::WorkerLost& lost) {
  hostkit::LeftBehind left;
  left.text = "the worker was lost as plughost unloaded the DLL and looked for what it left (" +
              std::string(lost.what()) + "): what it leaves behind is not known";
  // A fixed identity, so this loss is reported at most once per session, however many unloads lose
  // the worker.
  left.identity = "lost unloading";
  if (std::ranges::find(leftReported_, left.identity) != leftReported_.end()) return;
  leftReported_.push_back(left.identity);
  leftBehind_.push_back(std::move(left));
}

// If the unload loses the worker, the worker is abandoned only when the loss was on its calling
// thread, and the crash is noted as a thread leftover before the worker is ended. Either way the
// pending leftovers are returned.
std::vector<hostkit::LeftBehind> PluginSession::UnloadAndFindLeftovers() {
  if (worker_) {
    try {
      worker_->Unload();
    } catch (const hostkit::WorkerLost& lost) {
      if (!lost.otherThread) Abandon(lost);
      NoteThreadCrashedAfterUnload(lost);
      EndWorker();
    }
  }
  return TakeLeftBehind();
}

// Configure is given the owner-window argument value instead of a real window. Leftovers gathered
// straight after it that are owner changes move into ownerChanges, and the rest stay pending for
// TakeLeftBehind. Gathering has already recorded their identities, so owner changes are never
// reported again there.
PluginSession::Configured PluginSession::ConfigureWithOwner() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a value the worker turns into its owner window.
  auto* const owner = reinterpret_cast<HWND>(hostkit::worker::OwnerWindowArgument);
  Configured configured{dll().Configure(owner), {}};
  GatherLeftBehind();
  std::erase_if(leftBehind_, [&](hostkit::LeftBehind& left) {
    if (!hostkit::IsOwnerChange(left.kind)) return false;
    configured.ownerChanges.push_back(std::move(left));
    return true;
  });
  return configured;
}

// After the imports are refreshed, the first keyboard hook the worker saw is named, with its place
// and cause where known. A worker lost while refreshing, no worker, or no hook all give
// NoHookMessage.
std::string PluginSession::NoHookAccount() {
  if (worker_) {
    try {
      worker_->RefreshImports();
    } catch (const hostkit::WorkerLost&) {
      return NoHookMessage;
    }
    if (!worker_->keyboardHooks().empty()) {
      const hostkit::LeftBehind& hook = worker_->keyboardHooks().front();
      return "plughost's low-level keyboard hook saw nothing: the plug-in's " + hook.detail +
             " hook" + (hook.place.empty() ? "" : " (" + hook.place + ")") +
             (hook.cause.empty() ? "" : ", installed by " + hook.cause) +
             ", is installed in its worker and holds up every key";
    }
  }
  return NoHookMessage;
}

}  // namespace plughost
