#include "tools/plughost/key_argument.h"

#include <algorithm>

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
  if (text.empty() || text.size() > 5) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
  }
  if (value > max) return std::nullopt;
  return value;
}

std::optional<std::uint16_t> ParseNumber(std::string_view text) {
  const auto value = ParseNumber(text, 0xFFFF);
  if (!value) return std::nullopt;
  return static_cast<std::uint16_t>(*value);
}

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

const HostButton* ButtonNamed(std::string_view name) {
  for (const HostButton& button : HostButtons()) {
    if (SameIgnoringCase(name, button.name)) return &button;
  }
  return nullptr;
}

std::optional<KeyArgument> ParseEvent(std::string_view text, std::string& error) {
  const auto colon = text.find(':');
  const auto keyCode = ParseNumber(text.substr(0, colon));
  if (!keyCode) {
    error = "bad key '" + std::string(text) + "': the key code must be a number from 0 to 65535";
    return std::nullopt;
  }
  if (colon == std::string_view::npos) return KeyArgument{*keyCode, KeyState::Pressed};
  const auto keyState = ParseNumber(text.substr(colon + 1));
  if (!keyState) {
    error = "bad key '" + std::string(text) + "': the state must be a number from 0 to 65535";
    return std::nullopt;
  }
  return KeyArgument{*keyCode, *keyState};
}

std::optional<KeyArgument> ParseButton(std::string_view text, std::string& error) {
  const auto star = text.find('*');
  const std::string_view name = text.substr(0, star);
  const std::string quoted = "bad key '" + std::string(text) + "': ";
  const HostButton* button = ButtonNamed(name.substr(0, name.find(':')));
  if (button == nullptr) {
    error = quoted +
            "no button of the host has that name (plughost --help lists them), and a key code "
            "is a number from 0 to 65535";
    return std::nullopt;
  }
  if (name.find(':') != std::string_view::npos) {
    error = quoted + "a button by name is a whole press (" + button->name + ", or " + button->name +
            "*3 with 3 repeats); one event is KEY:STATE, by its key code (" +
            std::to_string(button->keyCode) + ":2)";
    return std::nullopt;
  }
  KeyArgument key{button->keyCode, KeyState::Pressed, true, 0};
  if (star == std::string_view::npos) return key;
  const auto repeats = ParseNumber(text.substr(star + 1), MaxRepeats);
  if (!repeats) {
    error = quoted + "the repeats must be a number from 0 to " + std::to_string(MaxRepeats);
    return std::nullopt;
  }
  key.repeats = *repeats;
  return key;
}

}  // namespace

std::optional<KeyArgument> ParseKeyArgument(std::string_view text, std::string& error) {
  // A button's name never starts with a digit.
  const bool event =
      text.empty() || text.front() == ':' || (text.front() >= '0' && text.front() <= '9');
  return event ? ParseEvent(text, error) : ParseButton(text, error);
}

std::optional<KeyArgument> ParseKeyLine(std::string_view line, std::string& error) {
  const std::string_view content = Trim(line.substr(0, line.find('#')));
  if (content.empty()) return std::nullopt;
  return ParseKeyArgument(content, error);
}

std::optional<MappedButton> ParseMapArgument(std::string_view text, std::string& error) {
  const std::string quoted = "bad mapping '" + std::string(text) + "': ";
  const auto equals = text.find('=');
  const auto colon = text.rfind(':');
  if (equals == std::string_view::npos || colon == std::string_view::npos || colon < equals) {
    error = quoted + "write BUTTON=DLL:N, as A=Jukebox.dll:2";
    return std::nullopt;
  }
  const HostButton* button = ButtonNamed(text.substr(0, equals));
  if (button == nullptr || button->group != LettersGroup) {
    error = quoted + "only the buttons A to F are mapped to programmable functions";
    return std::nullopt;
  }
  const std::string_view plugin = text.substr(equals + 1, colon - equals - 1);
  if (plugin.empty()) {
    error = quoted + "no plug-in named";
    return std::nullopt;
  }
  const auto function = ParseNumber(text.substr(colon + 1));
  if (!function) {
    error = quoted + "the programmable function must be a number from 0 to 65535";
    return std::nullopt;
  }
  return MappedButton{button->keyCode, std::string(plugin), *function};
}

bool NamesPlugin(std::string_view given, std::string_view path) {
  if (SameIgnoringCase(given, path)) return true;
  const auto slash = path.find_last_of("/\\");
  return slash != std::string_view::npos && SameIgnoringCase(given, path.substr(slash + 1));
}

}  // namespace plughost
