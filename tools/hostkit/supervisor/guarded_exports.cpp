/*
 * Each method passes its export's index and its arguments to the single ExportCall, so the
 * in-process and the worker paths both sit behind these names.
 */
#include "tools/hostkit/supervisor/guarded_exports.h"

namespace hostkit {

GuardedResult GuardedExports::WhatKeysDoYouWant() {
  return call_(ExportIndex::WhatKeysDoYouWant, {});
}

GuardedResult GuardedExports::AreYouInFocus() {
  return call_(ExportIndex::AreYouInFocus, {});
}

GuardedResult GuardedExports::EnumerateProgrammableFunction(
    std::initializer_list<std::uint32_t> arguments) {
  return call_(ExportIndex::EnumerateProgrammableFunction, arguments);
}

GuardedResult GuardedExports::Configure(HWND owner) {
  // The window handle is passed as its low 32 bits, the width of every argument here.
  const auto handle = static_cast<std::uint32_t>(reinterpret_cast<ULONG_PTR>(owner));
  return call_(ExportIndex::Configure, {handle});
}

GuardedResult GuardedExports::HandleKey(std::uint32_t first, std::uint32_t keyCode,
                                        std::uint32_t keyState) {
  return call_(ExportIndex::HandleKey, {first, keyCode, keyState});
}

GuardedResult GuardedExports::UseWhenNotInFocus() {
  return call_(ExportIndex::UseWhenNotInFocus, {});
}

std::optional<GuardedResult> GuardedExports::UseWhenNotInFocusIfExported() {
  // Only NotExported is turned into nothing; any other exception passes through to the caller.
  try {
    return UseWhenNotInFocus();
  } catch (const NotExported&) {
    return std::nullopt;
  }
}

}  // namespace hostkit
