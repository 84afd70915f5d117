#pragma once

// A plug-in's file and exports in a plug-in author's words.

#include <string>
#include <vector>

namespace hostkit {

// "Crash.dll" of "C:\\plugins\\Crash.dll".
std::string FileName(const std::string& path);

// "exports HandleKey@12, ...: stdcall-decorated names; ...": why the host finds none of them,
// and the fix.
std::string DecoratedExportsText(const std::vector<std::string>& decorated);

}  // namespace hostkit
