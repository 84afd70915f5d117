#pragma once

#include <windows.h>

#include <string>

namespace hostkit {

// The system's text for an error code, on one line, with its first insert ("%1") filled by
// `insert` and any other dropped.
std::string SystemErrorText(DWORD code, const std::string& insert = "");

}  // namespace hostkit
