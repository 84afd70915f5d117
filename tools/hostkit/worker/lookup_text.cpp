/*
 * Builds fixed-size LookupText records: kinds with no text, or ANSI or UTF-16 text copied into a
 * buffer that starts zeroed and is filled to at most one byte short of its size, so its last byte
 * stays NUL. UTF-16 is decoded a code point at a time and re-encoded as UTF-8, and any cut marks
 * the kind Truncated.
 */
#include "tools/hostkit/worker/lookup_text.h"

#include <algorithm>
#include <cstring>

namespace hostkit {
namespace {

constexpr std::size_t TextRoom = LookupTextSize - 1;
constexpr char32_t ReplacementCharacter = 0xFFFD;

LookupText OfKind(TextKind kind) {
  LookupText result{};
  result.kind = static_cast<std::uint32_t>(kind);
  return result;
}

bool IsHighSurrogate(char16_t unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The code point at `text[i]`, and how many units it takes.
char32_t DecodeAt(std::u16string_view text, std::size_t i, std::size_t& units) {
  const char16_t unit = text[i];
  units = 1;
  if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
    units = 2;
    // E.g. 0xD83D, 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; the largest pair gives
    // 0x10FFFF, so four UTF-8 bytes always suffice.
    return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
  }
  // An unpaired unit, a high one at the end of the text included, takes one unit and becomes
  // U+FFFD.
  if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) return ReplacementCharacter;
  return unit;
}

// Writes `c` as UTF-8 at `out`; returns its length.
std::size_t EncodeUtf8(char32_t c, unsigned char* out) {
  if (c < 0x80) {
    out[0] = static_cast<unsigned char>(c);
    return 1;
  }
  if (c < 0x800) {
    // E.g. U+00E9 gives 0xC3 0xA9.
    out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
  out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  return 4;
}

}  // namespace

LookupText NullText() {
  return OfKind(TextKind::Null);
}

LookupText AtomText(std::uint32_t atom) {
  LookupText result = OfKind(TextKind::Atom);
  result.atom = atom;
  return result;
}

LookupText UnreadableText() {
  return OfKind(TextKind::Unreadable);
}

LookupText AnsiLookupText(std::string_view text, bool complete) {
  const bool fits = text.size() <= TextRoom;
  // A text of exactly TextRoom bytes stays Text; one byte more is cut and Truncated.
  LookupText result = OfKind(complete && fits ? TextKind::Text : TextKind::Truncated);
  const std::size_t length = std::min(text.size(), TextRoom);
  std::memcpy(result.text, text.data(), length);
  return result;
}

LookupText WideLookupText(std::u16string_view text, bool complete) {
  LookupText result = OfKind(complete ? TextKind::Text : TextKind::Truncated);
  std::size_t written = 0;
  for (std::size_t i = 0; i < text.size();) {
    std::size_t units = 0;
    unsigned char encoded[4];
    const std::size_t length = EncodeUtf8(DecodeAt(text, i, units), encoded);
    // A character that would pass the room is dropped whole: a 3-byte one with 2 bytes left ends
    // the text there.
    if (written + length > TextRoom) {
      result.kind = static_cast<std::uint32_t>(TextKind::Truncated);
      break;
    }
    std::memcpy(result.text + written, encoded, length);
    written += length;
    i += units;
  }
  return result;
}

}  // namespace hostkit
