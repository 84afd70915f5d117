#pragma once

// What plughost says of the keys a plug-in acts on against the groups it asks for. No Windows in
// it, so it is tested natively.

#include <cstdint>
#include <set>
#include <string>

namespace plughost {

// "acts on keys of the digits and OK groups, which it does not ask for: the host never sends
// them (Digit0 to Digit9; OK)": `keyCodes` are buttons of groups the plug-in does not ask for,
// named by group, a run of three or more by its ends. Empty when there are none.
std::string UnaskedGroupsText(const std::set<std::uint16_t>& keyCodes);

}  // namespace plughost
