#pragma once

// Redirecting a loaded module's imports through its import address table: the module's own calls
// of an imported function reach a replacement, which can call on to the address the loader put
// there. Other modules, and GetProcAddress, still get the real function.

#include <windows.h>

#include <span>
#include <string>
#include <vector>

namespace hostkit {

struct ImportPatch {
  // The DLL it comes from, matched without regard to case; a name ending in '*' matches every
  // DLL whose name starts with the rest ("api-ms-win-crt-runtime-*").
  const char* dll;
  const char* function;
  void* replacement;
  // Receives the address found in the table. When it holds one already (from another entry or
  // an earlier module), only an entry with the same address is patched: the replacement can
  // call on to one address only.
  void** original;
};

struct PatchOutcome {
  std::vector<std::string> patched;  // "USER32.dll!FindWindowA"
  std::vector<std::string> failed;   // "msvcrt.dll!_beginthread: why"
};

// Patches every entry of `module`'s import table that `patches` name. Entries are found by the
// hint/name table; where a DLL's has none (OriginalFirstThunk 0, a bound table), by comparing
// each entry with the address the DLL exports under the name.
PatchOutcome PatchImports(HMODULE module, std::span<const ImportPatch> patches);

}  // namespace hostkit
