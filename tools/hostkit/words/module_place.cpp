/*
 * Formats where an address lies in a module as "Name+0xoffset": FileNameOf trims a path, and
 * ModulePlace builds its string on the buffer writer.
 */
#include "tools/hostkit/words/module_place.h"

#include <cstdio>

namespace hostkit {

const char* FileNameOf(const char* path) {
  const char* name = path;
  for (const char* c = path; *c != '\0'; ++c) {
    if (*c == '\\' || *c == '/') name = c + 1;
  }
  return name;
}

void WriteModulePlace(char* text, std::size_t size, const char* module, std::uint32_t offset) {
  std::snprintf(text, size, "%s+0x%x", module, static_cast<unsigned>(offset));
}

std::string ModulePlace(const std::string& module, std::uint32_t offset) {
  char place[16];
  // Only "+0x" and at most eight hex digits go into the buffer, 12 bytes with the terminator, and
  // the module name is joined in front.
  WriteModulePlace(place, sizeof place, "", offset);
  return module + place;
}

}  // namespace hostkit
