/*
 * Words the buttons a plug-in acts on but never receives, grouped by their host group. A std::map
 * keyed by group bit puts the groups in ascending bit order, so digits (0x20) come before OK
 * (0x400). Key codes arrive sorted from the std::set and are pushed in that order. Buttons depends
 * on that order to find runs of consecutive codes.
 */
#include "tools/plughost/host/group_text.h"

#include <map>
#include <vector>

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

// A shorter run reads better written out.
constexpr std::size_t ShortestRun = 3;

// "Digit0 to Digit9, Up": the buttons in key-code order, consecutive codes as runs.
std::string Buttons(const std::vector<std::uint16_t>& keyCodes) {
  std::string text;
  const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
  for (std::size_t first = 0; first < keyCodes.size();) {
    std::size_t last = first;
    while (last + 1 < keyCodes.size() && keyCodes[last + 1] == keyCodes[last] + 1) ++last;
    if (last - first + 1 >= ShortestRun) {
      // ButtonOf cannot be null here, because UnaskedGroupsText only passes codes it has already
      // found in the button table.
      add(std::string(ButtonOf(keyCodes[first])->name) + " to " + ButtonOf(keyCodes[last])->name);
    } else {
      // A run of one or two is listed whole: 30, 31 reads "Up, Down".
      for (std::size_t i = first; i <= last; ++i) add(ButtonOf(keyCodes[i])->name);
    }
    first = last + 1;
  }
  return text;
}

}  // namespace

std::string UnaskedGroupsText(const std::set<std::uint16_t>& keyCodes) {
  std::map<std::uint32_t, std::vector<std::uint16_t>> byGroup;
  for (const std::uint16_t keyCode : keyCodes) {
    // Codes no button sends are dropped, and if none remain the result is empty.
    if (ButtonOf(keyCode) != nullptr) byGroup[GroupOf(keyCode)].push_back(keyCode);
  }
  if (byGroup.empty()) return {};
  std::string groups;
  std::string buttons;
  std::size_t named = 0;
  for (const auto& [group, codes] : byGroup) {
    ++named;
    // The first group has no separator, the last gets " and " and the others ", ", so three groups
    // read "digits, OK and web".
    const char* separator = named == 1 ? "" : named == byGroup.size() ? " and " : ", ";
    groups += separator + GroupNames(group);
    // The button lists are joined with "; " so each group's runs stay apart: "Digit0 to Digit9;
    // OK".
    buttons += (named == 1 ? "" : "; ") + Buttons(codes);
  }
  return "acts on keys of the " + groups + (byGroup.size() == 1 ? " group" : " groups") +
         ", which it does not ask for: the host never sends them (" + buttons + ")";
}

}  // namespace plughost
