#pragma once

// A plug-in DLL loaded the way the Remote Wonder host loads it: by file name, with its five
// exports, and the optional sixth where it has it, resolved by name and called as cdecl.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tools/hostkit/channel/plugin_exports.h"

namespace hostkit {

// How a load error begins where the system's loader refused the file, before any export was
// looked up.
inline constexpr std::string_view LoadFailedPrefix = "cannot load ";

struct PluginExports {
  using NoArguments = std::int32_t(__cdecl*)();
  using ConfigureFunction = std::int32_t(__cdecl*)(HWND owner);
  using HandleKeyFunction = std::int32_t(__cdecl*)(std::uint32_t first, std::uint32_t keyCode,
                                                   std::uint32_t keyState);

  NoArguments AreYouInFocus;
  ConfigureFunction Configure;
  NoArguments EnumerateProgrammableFunction;
  HandleKeyFunction HandleKey;
  NoArguments WhatKeysDoYouWant;
  NoArguments UseWhenNotInFocus;  // null where the plug-in does not export it

  // The export at `index` of PluginExportNames; null for an optional one it lacks.
  [[nodiscard]] const void* Address(std::size_t index) const;
};

class PluginLibrary {
 public:
  // Loads `path` and resolves every export; on failure returns nothing and sets `error` to a
  // one-line reason (the system's message, or the missing required exports by name, with the
  // decorated names the DLL exports in their place). An optional export it lacks is no failure.
  static std::optional<PluginLibrary> Load(const std::string& path, std::string& error);

  PluginLibrary(PluginLibrary&& other) noexcept;
  PluginLibrary& operator=(PluginLibrary&& other) noexcept;
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;
  ~PluginLibrary();

  [[nodiscard]] const PluginExports& exports() const { return exports_; }
  [[nodiscard]] HMODULE module() const { return module_; }

 private:
  PluginLibrary(HMODULE module, const PluginExports& exports);

  HMODULE module_;
  PluginExports exports_;
};

}  // namespace hostkit
