#pragma once

// Where a worker keeps what a plug-in writes while it is held back, in place of the user's
// registry and files: named by the worker's process, so that plughost can remove them whatever
// became of the worker. No Windows here.

#include <cstdint>
#include <string>

namespace hostkit {

// A worker's own name: its process id and the moment the process was made (its creation time
// in 100 ns units), since the system gives an ended process's id to the next.
inline std::string ScratchName(std::uint32_t workerProcessId, std::uint64_t createdAt) {
  return "plughost-scratch-" + std::to_string(workerProcessId) + "-" + std::to_string(createdAt);
}

// Under HKEY_CURRENT_USER\Software, a key of each worker's own with no parent shared with
// another, so that removing one never races with another worker making its own: each root the
// plug-in names (HKCU, HKLM, ...) is a key below it. In the user's folder for temporary files, a
// folder of the same name: each drive a folder below it.
inline constexpr char ScratchRegistryParent[] = "Software";

}  // namespace hostkit
