#pragma once

// A plug-in's programmable functions as the host shows them: each description's `|` places it in
// a tree ("View|Cover" is Cover under View). No Windows in it, so it is tested natively.

#include <optional>
#include <string>
#include <vector>

namespace plughost {

// "Play (Start 0, Stop 1), View (Cover 2, Lyrics 3), Quit 4": each function by its last part and
// its index, under its branches, in the order they first come.
std::string FunctionTree(const std::vector<std::string>& descriptions);
// The same of a list with gaps, descriptions that could not be read: "Play (Start 0), Quit 2".
std::string FunctionTree(const std::vector<std::optional<std::string>>& descriptions);

}  // namespace plughost
