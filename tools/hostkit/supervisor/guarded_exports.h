#pragma once

// The exports of a plug-in, each called under its own name through whatever guards the calls: an
// in-process call guard, or a worker process.

#include <windows.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

#include "tools/hostkit/channel/plugin_exports.h"
#include "tools/hostkit/supervisor/guarded_result.h"

namespace hostkit {

class GuardedExports {
 public:
  // Calls the export at `index` of PluginExportNames with `arguments`; throws NotExported for an
  // optional one the plug-in lacks.
  using ExportCall =
      std::function<GuardedResult(std::size_t index, std::initializer_list<std::uint32_t>)>;

  explicit GuardedExports(ExportCall call) : call_(std::move(call)) {}

  GuardedResult WhatKeysDoYouWant();
  GuardedResult AreYouInFocus();
  GuardedResult EnumerateProgrammableFunction(std::initializer_list<std::uint32_t> arguments);
  GuardedResult Configure(HWND owner);
  GuardedResult HandleKey(std::uint32_t first, std::uint32_t keyCode, std::uint32_t keyState);
  // Throws NotExported where the plug-in lacks it.
  GuardedResult UseWhenNotInFocus();
  // Nothing where the plug-in lacks it.
  std::optional<GuardedResult> UseWhenNotInFocusIfExported();

 private:
  ExportCall call_;
};

}  // namespace hostkit
