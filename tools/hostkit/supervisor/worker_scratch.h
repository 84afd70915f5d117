#pragma once

// Removes what a worker wrote in place of the user's registry and files while it held a plug-in's
// effects back (scratch_places.h), once the worker has ended, whatever ended it.

#include <windows.h>

namespace hostkit {

// `worker`: the ended worker's process handle.
void DiscardWorkerScratch(HANDLE worker);

}  // namespace hostkit
