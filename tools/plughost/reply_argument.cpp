/*
 * Splits --reply text at its first '=' into a message and a value. ParseMessage reads the left
 * side as WM_USER or WM_APP, either optionally followed by +N, or as a bare number. ParseWhole
 * reads the right side as a signed 32-bit number. If either side fails, or there is no '=', the
 * caller gets one error text.
 */
#include "tools/plughost/reply_argument.h"

#include <charconv>

namespace plughost {
namespace {

// The Windows values of these two messages are written out here so that no <windows.h> is needed.
constexpr std::uint32_t WmUser = 0x0400;
constexpr std::uint32_t WmApp = 0x8000;
// Message numbers above are registered strings' or none at all.
constexpr std::uint32_t LastMessage = 0xFFFF;

// Decimal, or hexadecimal after 0x; the whole of `text`.
template <typename Number>
std::optional<Number> ParseWhole(std::string_view text) {
  int base = 10;
  if (text.starts_with("0x") || text.starts_with("0X")) {
    text.remove_prefix(2);
    base = 16;
  }
  // "0x" alone leaves nothing to read and is refused.
  if (text.empty()) return std::nullopt;
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Trailing characters ("12a") and values beyond the type's range both fail, so "0x100000000" is
  // no message.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> ParseMessage(std::string_view text) {
  std::uint32_t base = 0;
  for (const auto& [name, value] : {std::pair{"WM_USER", WmUser}, std::pair{"WM_APP", WmApp}}) {
    if (!text.starts_with(name)) continue;
    text.remove_prefix(std::string_view(name).size());
    if (text.empty()) return value;
    // After a name comes either nothing or '+' and an offset: "WM_USER-1" is refused.
    if (text.front() != '+') return std::nullopt;
    text.remove_prefix(1);
    base = value;
  }
  // The bound is tested as offset > LastMessage - base so the sum cannot wrap. "WM_USER+136" gives
  // 0x400 + 136 = 0x488, while "0x200" (below WM_USER) and "WM_APP+0x8000" (past 0xFFFF) are
  // refused.
  const auto offset = ParseWhole<std::uint32_t>(text);
  // The system's own messages are the system's to answer.
  if (!offset || *offset > LastMessage - base || base + *offset < WmUser) return std::nullopt;
  return base + *offset;
}

}  // namespace

std::optional<Reply> ParseReplyArgument(std::string_view text, std::string& error) {
  const auto equals = text.find('=');
  const auto message =
      equals == std::string_view::npos ? std::nullopt : ParseMessage(text.substr(0, equals));
  const auto value = equals == std::string_view::npos
                         ? std::nullopt
                         : ParseWhole<std::int32_t>(text.substr(equals + 1));
  if (!message || !value) {
    error = "bad reply '" + std::string(text) +
            "': write MESSAGE=VALUE, the message a private one (WM_USER+N, WM_APP+N, or its "
            "number from 0x400 to 0xFFFF) and the value a 32-bit number, as WM_USER+136=12";
    return std::nullopt;
  }
  return Reply{*message, *value};
}

}  // namespace plughost
