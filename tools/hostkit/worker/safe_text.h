#pragma once

// Strings at addresses a plug-in hands over, read without ever faulting: every page is asked
// about (VirtualQuery) before a byte of it is read.

#include <windows.h>

#include <cstddef>
#include <string>

namespace hostkit {

// How many of the `limit` bytes from `address` can be read now: committed, readable, not guard
// pages. Another thread can still free them afterwards; the plug-in's own memory rarely moves
// while it is being called.
std::size_t ReadableBytes(const void* address, std::size_t limit);

enum class TextStatus {
  Text,          // a NUL within the limit
  Null,          // a null pointer
  Unreadable,    // unreadable memory comes before a NUL
  Unterminated,  // `limit` bytes read, no NUL among them
};

struct SafeText {
  TextStatus status;
  std::string text;  // the string, or what could be read of it
};

// The NUL-terminated ANSI string at `address`, read up to `limit` bytes.
SafeText ReadAnsiText(const void* address, std::size_t limit);

}  // namespace hostkit
