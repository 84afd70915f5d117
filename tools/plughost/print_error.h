#pragma once

#include <string>

namespace plughost {

// "plughost: TEXT", on a line of its own on stderr, after whatever stdout holds.
void PrintError(const std::string& text);

}  // namespace plughost
