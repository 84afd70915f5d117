#pragma once

#include <cstddef>

#include "tools/hostkit/worker/module_range.h"

namespace hostkit {

// "Crash.dll+0x15b7" for an address in a module of this process; "Crash.dll+0x15b7 (unloaded)"
// for one where `unloaded` was, no module being there now (a thread that ran on after the
// unload); the bare address otherwise. Writes into `text` and allocates nothing, so an exception
// filter may call it.
void DescribeCodeAddress(const void* address, char* text, std::size_t size,
                         const ModuleRange* unloaded = nullptr);

}  // namespace hostkit
