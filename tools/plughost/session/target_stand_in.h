#pragma once

// The target windows on this desktop: those a loaded plug-in is seen to look for, stand-ins for
// them, and whether such windows are open.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/plughost/command_line.h"
#include "tools/plughost/host/target_window.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// What the host's buttons do to a plug-in with no window of its open: the calls that show which
// windows it looks for while it handles keys.
using MoreCalls = std::function<std::vector<GuardedResult>()>;

// The windows the command line names, or those the loaded plug-in looks for as it answers
// AreYouInFocus and WhatKeysDoYouWant (the host asks both before any key), and `more` with no
// window open. Each window it looks for is opened as a stand-in and the plug-in asked again
// (AreYouInFocus and `more`), until it looks for no new one: a plug-in may look for a second
// window only once it finds the first. Then asked AreYouInFocus once more with the stand-ins
// open, whether it compares one with the foreground window; and which of them `more` posts or
// sends messages to.
std::vector<TargetWindow> SeenTargets(PluginSession& plugin, const CommandLine& commandLine,
                                      const MoreCalls& more = {});

// The same found in a worker of its own, the DLL loaded afresh and every button of the host
// pressed there with its keys swallowed, so that nothing it does there reaches the session that
// follows. Nothing when it does not load.
std::vector<TargetWindow> DiscoverTargets(const std::string& path, const CommandLine& commandLine);

// Stand-ins for target windows, open while it lives: one with each target's class and title,
// for those not open already; in front where the plug-in compares it with the foreground window.
class TargetStandIns {
 public:
  TargetStandIns() = default;
  explicit TargetStandIns(const std::vector<TargetWindow>& targets);
  // Whether every window asked for could be made.
  [[nodiscard]] bool valid() const;
  // The stand-in's target, for a window handle of one of them.
  [[nodiscard]] const TargetWindow* TargetOf(std::uint32_t window) const;
  // The windows of those targets the plug-in compares with the foreground window brought to the
  // front again, opened here or not: before its event, where several plug-ins share the desktop.
  void BringForward() const;

 private:
  std::vector<TargetWindow> targets_;
  std::vector<std::pair<TargetWindow, std::unique_ptr<hostkit::StandInWindow>>> windows_;
};

// Its title and class as StandInWindow takes them, for opening one in place.
const char* StandInTitleOf(const TargetWindow& target);
const char* StandInClassOf(const TargetWindow& target);

bool IsOpen(const TargetWindow& target);

}  // namespace plughost
