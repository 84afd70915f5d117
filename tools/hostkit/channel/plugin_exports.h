#pragma once

// The exports of a plug-in as both ends name them: a call in the channel names its export by its
// place in PluginExportNames.

#include <cstddef>

namespace hostkit {

// The names the host looks the exports up by: the five it needs, in the order of their
// ordinals, then the one a plug-in may leave out.
inline constexpr const char* PluginExportNames[] = {
    "AreYouInFocus", "Configure",         "EnumerateProgrammableFunction",
    "HandleKey",     "WhatKeysDoYouWant", "UseWhenNotInFocus"};
inline constexpr std::size_t RequiredExportCount = 5;

// Their places in that list.
namespace ExportIndex {
inline constexpr std::size_t AreYouInFocus = 0;
inline constexpr std::size_t Configure = 1;
inline constexpr std::size_t EnumerateProgrammableFunction = 2;
inline constexpr std::size_t HandleKey = 3;
inline constexpr std::size_t WhatKeysDoYouWant = 4;
inline constexpr std::size_t UseWhenNotInFocus = 5;
}  // namespace ExportIndex

}  // namespace hostkit
