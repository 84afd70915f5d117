#include "tools/plughost/print_error.h"

#include <cstdio>

namespace plughost {

void PrintError(const std::string& text) {
  // Whatever stdout holds came first.
  std::fflush(stdout);
  std::fprintf(stderr, "plughost: %s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace plughost
