#pragma once

// A plug-in's effects beyond keys and messages in words: `left button down at (100, 100)`,
// `sets HKCU\Software\Vendor\LastKey (REG_DWORD)`, `appends to %APPDATA%\Vendor\log.txt`,
// `starts "notepad.exe readme.txt"`. No Windows here: tested natively.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

// A folder's path and the name to show in its place (`%APPDATA%`), longest first.
using FolderNames = std::vector<std::pair<std::string, std::string>>;

std::string DescribeEffect(const Effect& effect, const FolderNames& folders = {});

// The mouse buttons an input presses (`down`) or lets go, as virtual keys (VK_LBUTTON, ...).
std::vector<std::uint8_t> MouseButtons(const Effect& effect, bool down);

}  // namespace hostkit
