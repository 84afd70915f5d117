/*
 * Loads a plug-in DLL, resolves its exports by name into PluginExports, and turns each failure
 * into a one-line reason. Load frees the module again when a required export is missing, so a
 * PluginLibrary exists only with every required export resolved. It owns the module handle and
 * frees it on destruction or move-assignment; a moved-from object holds null and frees nothing.
 */
#include "tools/hostkit/worker/plugin_library.h"

#include <utility>
#include <vector>

#include "tools/hostkit/words/plugin_text.h"
#include "tools/hostkit/words/system_error_text.h"
#include "tools/pe_image/pe_image.h"
#include "tools/strings/join.h"

namespace hostkit {
namespace {

// Why the host would not find `missing` in the file at `path`: decorated names say more than
// "missing".
std::string MissingExportsText(const std::string& path, const std::vector<std::string>& missing) {
  // When the file cannot be read or no decorated match is found, the text falls back to naming the
  // plain missing exports.
  std::vector<std::string> decorated;
  std::string unreadable;
  if (const auto image = pe_image::ReadPeImage(path, unreadable)) {
    for (const std::string& wanted : missing) {
      if (const auto name = pe_image::FindDecoratedExport(*image, wanted)) {
        decorated.push_back(*name);
      }
    }
  }
  if (!decorated.empty()) {
    return "the DLL " + DecoratedExportsText(decorated);
  }
  return "the DLL does not export " + strings::Join(missing);
}

}  // namespace

const void* PluginExports::Address(std::size_t index) const {
  const void* addresses[] = {
      reinterpret_cast<const void*>(AreYouInFocus),
      reinterpret_cast<const void*>(Configure),
      reinterpret_cast<const void*>(EnumerateProgrammableFunction),
      reinterpret_cast<const void*>(HandleKey),
      reinterpret_cast<const void*>(WhatKeysDoYouWant),
      reinterpret_cast<const void*>(UseWhenNotInFocus),
  };
  // The order matches PluginExportNames as filled in by Load; an index past the last, such as 6,
  // gives null, just as an absent optional export does.
  return index < std::size(addresses) ? addresses[index] : nullptr;
}

std::optional<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    // Read at once, before any other call can change the last error.
    const DWORD code = GetLastError();
    error = std::string(LoadFailedPrefix) + path + ": " + SystemErrorText(code, path);
    if (code == ERROR_DLL_INIT_FAILED) error += "; its DllMain reported failure";
    return std::nullopt;
  }
  PluginExports exports{};
  FARPROC* slots[] = {
      reinterpret_cast<FARPROC*>(&exports.AreYouInFocus),
      reinterpret_cast<FARPROC*>(&exports.Configure),
      reinterpret_cast<FARPROC*>(&exports.EnumerateProgrammableFunction),
      reinterpret_cast<FARPROC*>(&exports.HandleKey),
      reinterpret_cast<FARPROC*>(&exports.WhatKeysDoYouWant),
      reinterpret_cast<FARPROC*>(&exports.UseWhenNotInFocus),
  };
  // Keeps the slot list and the name list the same length, so each name lands in its own field.
  static_assert(std::size(slots) == std::size(PluginExportNames));
  std::vector<std::string> missing;
  for (std::size_t i = 0; i < std::size(PluginExportNames); ++i) {
    *slots[i] = GetProcAddress(module, PluginExportNames[i]);
    // Only the first RequiredExportCount names are required; a missing later one leaves its field
    // null.
    if (*slots[i] == nullptr && i < RequiredExportCount) {
      missing.emplace_back(PluginExportNames[i]);
    }
  }
  if (!missing.empty()) {
    error = MissingExportsText(path, missing);
    // Drops this load's reference, so a failed load keeps nothing.
    FreeLibrary(module);
    return std::nullopt;
  }
  return PluginLibrary(module, exports);
}

PluginLibrary::PluginLibrary(HMODULE module, const PluginExports& exports)
    : module_(module), exports_(exports) {}

PluginLibrary::PluginLibrary(PluginLibrary&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), exports_(other.exports_) {}

PluginLibrary& PluginLibrary::operator=(PluginLibrary&& other) noexcept {
  // Self-assignment is skipped, since it would otherwise free the very module it keeps.
  if (this != &other) {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = std::exchange(other.module_, nullptr);
    exports_ = other.exports_;
  }
  return *this;
}

PluginLibrary::~PluginLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}

}  // namespace hostkit
