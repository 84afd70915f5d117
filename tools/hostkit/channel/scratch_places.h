#pragma once

// Where a worker keeps what a plug-in writes while it is held back, in place of the user's
// registry and files: named by the worker's process, so that plughost can remove them whatever
// became of the worker. No Windows here.

#include <cstdint>
#include <string>

namespace hostkit {

// Under HKEY_CURRENT_USER; each root the plug-in names (HKCU, HKLM, ...) is a key below it.
inline constexpr char ScratchRegistryParent[] = "Software\\plughost\\Scratch";
inline constexpr char ScratchRegistryTop[] = "Software\\plughost";

inline std::string ScratchRegistryKey(std::uint32_t workerProcessId) {
  return std::string(ScratchRegistryParent) + "\\" + std::to_string(workerProcessId);
}

// A folder of this name in the user's folder for temporary files; each drive a folder below it.
inline std::string ScratchFolderName(std::uint32_t workerProcessId) {
  return "plughost-scratch-" + std::to_string(workerProcessId);
}

}  // namespace hostkit
