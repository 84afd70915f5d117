#pragma once

// What a plug-in left behind, in a plug-in author's words.

#include <cstdint>
#include <string>

#include "tools/hostkit/channel/leftover_report.h"

namespace hostkit {

// One that can run the plug-in's code (FAIL), against one that changed the process (WARN).
bool RunsPluginCode(LeftoverKind kind);
// Found in the owner window a call was given, rather than at an unload.
bool IsOwnerChange(LeftoverKind kind);

// "HandleKey(0, 5, 1) started a thread (LeftOver.dll+0x1234) still running after the DLL was
// unloaded". `cause` is the call that made it in words, empty when not known.
std::string LeftoverText(const Leftover& leftover, const std::string& module,
                         const std::string& cause);

// "plughost's record of what it registers was full, so 3 of its registrations (timer, windows
// hook) went unseen: whether ...". `kinds`: 1 << LeftoverKind of each.
std::string UnseenText(std::uint32_t count, std::uint32_t kinds);

}  // namespace hostkit
