#pragma once

#include <cstddef>
#include <cstring>

namespace strings {

// Whether a NUL ends the text within its `size` bytes: a fixed field another process wrote.
inline bool Terminated(const char* text, std::size_t size) {
  return std::memchr(text, '\0', size) != nullptr;
}

}  // namespace strings
