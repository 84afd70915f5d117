#pragma once

// Where in a module an address lies, as every account names it: "Crash.dll+0x155e".

#include <cstddef>
#include <cstdint>
#include <string>

namespace hostkit {

// The file name that ends `path`, within it: "Crash.dll" of "C:\\plugins\\Crash.dll".
const char* FileNameOf(const char* path);

// "Crash.dll+0x155e" for `offset` bytes into `module`, into `text`: allocates nothing, so that an
// exception filter may call it.
void WriteModulePlace(char* text, std::size_t size, const char* module, std::uint32_t offset);
std::string ModulePlace(const std::string& module, std::uint32_t offset);

}  // namespace hostkit
