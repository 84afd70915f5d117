#pragma once

// A plug-in's window class or title made into a LookupText: bounded, always NUL-terminated.

#include <cstdint>
#include <string_view>

#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

LookupText NullText();
LookupText AtomText(std::uint32_t atom);
LookupText UnreadableText();

// `text` is the string before its NUL, or, when `complete` is false, as much of it as was read:
// then it is Truncated, as it is when it does not fit.
LookupText AnsiLookupText(std::string_view text, bool complete);
// The same for UTF-16, converted to UTF-8 (a lone surrogate becomes U+FFFD), cut only between
// characters.
LookupText WideLookupText(std::u16string_view text, bool complete);

}  // namespace hostkit
