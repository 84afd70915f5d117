/*
 * Rewrites entries of a loaded 32-bit module's import address table. PatchImports walks the import
 * descriptors and picks, per DLL, matching by name through the hint/name table or matching by
 * exported address. Both paths end in PatchEntry, which records each result in the outcome.
 * PatchEntry stores the current address into the patch's `original` before WriteEntry swaps in the
 * replacement.
 */
#include "tools/hostkit/worker/iat_patch.h"

#include <cstring>

namespace hostkit {
namespace {

// Any of these on the entry's page makes WriteEntry keep execute rights while writing.
constexpr DWORD ExecutableProtections =
    PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;

template <typename T>
T* At(HMODULE module, DWORD rva) {
  return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

bool DllMatches(const char* pattern, const char* dll) {
  const std::size_t length = std::strlen(pattern);
  // For "api-ms-win-crt-runtime-*" (24 chars) the first 23 are compared case-insensitively, so
  // "api-ms-win-crt-runtime-l1-1-0.dll" matches. A lone "*" compares nothing and matches every
  // DLL.
  if (length > 0 && pattern[length - 1] == '*') return _strnicmp(pattern, dll, length - 1) == 0;
  return _stricmp(pattern, dll) == 0;
}

const IMAGE_IMPORT_DESCRIPTOR* FirstImport(HMODULE module) {
  const auto* dos = At<const IMAGE_DOS_HEADER>(module, 0);
  // Not an image, or too few directories to hold the import entry: null, so PatchImports returns
  // an empty outcome.
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return nullptr;
  const auto* nt = At<const IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE ||
      nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_IMPORT) {
    return nullptr;
  }
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return nullptr;
  return At<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
}

// Writes one pointer into a table the loader may have left read-only, keeping the page's
// protection (and its execute right, where the table shares a page with code).
DWORD WriteEntry(IMAGE_THUNK_DATA32& entry, void* value) {
  MEMORY_BASIC_INFORMATION region{};
  if (VirtualQuery(&entry, &region, sizeof region) == 0) return GetLastError();
  const DWORD writable =
      (region.Protect & ExecutableProtections) != 0 ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
  DWORD previous = 0;
  if (!VirtualProtect(&entry, sizeof entry, writable, &previous)) return GetLastError();
  // The 4-byte slot changes in one step, so a thread calling through it reads the old or the new
  // address, never a mix.
  InterlockedExchange(reinterpret_cast<volatile LONG*>(&entry.u1.Function),
                      static_cast<LONG>(reinterpret_cast<std::uintptr_t>(value)));
  // The earlier protection is put back; a failure here is not reported.
  VirtualProtect(&entry, sizeof entry, previous, &previous);
  return ERROR_SUCCESS;
}

void PatchEntry(const ImportPatch& patch, const char* dll, IMAGE_THUNK_DATA32& entry,
                PatchOutcome& outcome) {
  const std::string name = std::string(dll) + "!" + patch.function;
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the table holds addresses as numbers.
  void* const current = reinterpret_cast<void*>(static_cast<std::uintptr_t>(entry.u1.Function));
  // An entry already redirected counts as patched and leaves `original` as it is, so installing
  // twice changes nothing.
  if (current == patch.replacement) {
    outcome.patched.push_back(name);
    return;
  }
  // The replacement can forward to a single address, so a second, different bound address cannot
  // be served.
  if (*patch.original != nullptr && *patch.original != current) {
    outcome.failed.push_back(name + ": bound to another address than the one already hooked");
    return;
  }
  // Set before the entry changes: the first call through it may come at once, from any thread.
  *patch.original = current;
  if (const DWORD error = WriteEntry(entry, patch.replacement); error != ERROR_SUCCESS) {
    outcome.failed.push_back(name + ": the table cannot be written (error " +
                             std::to_string(error) + ")");
    return;
  }
  outcome.patched.push_back(name);
}

void PatchByName(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& import,
                 std::span<const ImportPatch> patches, PatchOutcome& outcome) {
  const char* dll = At<const char>(module, import.Name);
  const auto* names = At<const IMAGE_THUNK_DATA32>(module, import.OriginalFirstThunk);
  auto* entries = At<IMAGE_THUNK_DATA32>(module, import.FirstThunk);
  for (std::size_t i = 0; names[i].u1.AddressOfData != 0; ++i) {
    // Imports by ordinal carry no name and are never matched here.
    if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) continue;
    const auto* byName = At<const IMAGE_IMPORT_BY_NAME>(module, names[i].u1.AddressOfData);
    // Every patch is tried against every named entry, so one entry can be handled by several
    // patches.
    for (const ImportPatch& patch : patches) {
      if (DllMatches(patch.dll, dll) &&
          std::strcmp(reinterpret_cast<const char*>(byName->Name), patch.function) == 0) {
        PatchEntry(patch, dll, entries[i], outcome);
      }
    }
  }
}

// Without a hint/name table the entries hold nothing but addresses: those the DLL exports
// under the wanted names, or, where patched before, the replacements.
void PatchByAddress(HMODULE module, const IMAGE_IMPORT_DESCRIPTOR& import,
                    std::span<const ImportPatch> patches, PatchOutcome& outcome) {
  const char* dll = At<const char>(module, import.Name);
  // Only a DLL already loaded is looked up; GetModuleHandleA loads nothing, so an unloaded
  // exporter leaves its entries untouched.
  HMODULE exporter = GetModuleHandleA(dll);
  if (exporter == nullptr) return;
  auto* entries = At<IMAGE_THUNK_DATA32>(module, import.FirstThunk);
  for (const ImportPatch& patch : patches) {
    if (!DllMatches(patch.dll, dll)) continue;
    const auto address = reinterpret_cast<std::uintptr_t>(GetProcAddress(exporter, patch.function));
    if (address == 0) continue;
    for (std::size_t i = 0; entries[i].u1.Function != 0; ++i) {
      const std::uintptr_t current = entries[i].u1.Function;
      // Matching the replacement too lets a repeat run find entries it redirected before.
      if (current == address || current == reinterpret_cast<std::uintptr_t>(patch.replacement)) {
        PatchEntry(patch, dll, entries[i], outcome);
      }
    }
  }
}

}  // namespace

PatchOutcome PatchImports(HMODULE module, std::span<const ImportPatch> patches) {
  PatchOutcome outcome;
  const IMAGE_IMPORT_DESCRIPTOR* import = FirstImport(module);
  // The descriptor array ends at the first entry with a zero Name or FirstThunk.
  for (; import != nullptr && import->Name != 0 && import->FirstThunk != 0; ++import) {
    if (import->OriginalFirstThunk != 0) {
      PatchByName(module, *import, patches, outcome);
    } else {
      PatchByAddress(module, *import, patches, outcome);
    }
  }
  return outcome;
}

}  // namespace hostkit
