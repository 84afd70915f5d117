#pragma once

// The worker's ties to the supervisor that started it: the handles it was given on its command
// line, and its end once the supervisor is gone.

#include <windows.h>

#include <string>

namespace hostkit {

// An inherited handle, as the supervisor writes it on the command line: a number.
HANDLE HandleArgument(const std::string& text);

// Ends the worker as soon as `supervisor` (a process handle) ends: not even a call that never
// returns keeps the worker alive then.
void EndWithSupervisor(HANDLE supervisor);

}  // namespace hostkit
