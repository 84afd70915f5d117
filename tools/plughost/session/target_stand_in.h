#pragma once

// The target window on this desktop: the one a loaded plug-in is seen to look for, a stand-in
// for it, and whether such a window is open.

#include <functional>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/plughost/command_line.h"
#include "tools/plughost/host/target_window.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// The window the command line names, or the one the loaded plug-in looks for as it answers
// AreYouInFocus and WhatKeysDoYouWant (the host asks both before any key), and `more` with no
// window open; then asked AreYouInFocus once more with a stand-in open, whether it compares
// that with the foreground window.
TargetWindow SeenTarget(PluginSession& plugin, const CommandLine& commandLine,
                        const std::function<void()>& more = {});

// A stand-in with the target's class and title, open while it lives; in front where the plug-in
// compares it with the foreground window.
hostkit::StandInWindow OpenStandIn(const TargetWindow& target);
// Its title and class as StandInWindow takes them, for opening one in place.
const char* StandInTitleOf(const TargetWindow& target);
const char* StandInClassOf(const TargetWindow& target);

bool IsOpen(const TargetWindow& target);

}  // namespace plughost
