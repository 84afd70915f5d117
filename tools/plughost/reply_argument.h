#pragma once

// --reply MESSAGE=VALUE: what plughost's stand-ins for the application answer to a message sent
// to them ("WM_USER+136=12", "WM_APP+7=-1", "0x488=12"), so that the path after a plug-in's
// question is tried. No Windows here, so it is tested natively.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plughost {

struct Reply {
  std::uint32_t message;
  std::int32_t value;
  bool operator==(const Reply&) const = default;
};

// Or nothing, with `error` saying what is wrong with `text`.
std::optional<Reply> ParseReplyArgument(std::string_view text, std::string& error);

}  // namespace plughost
