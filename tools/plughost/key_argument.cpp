/*
 * Turns what a user writes into remote-key events, --map mappings and durations. Every parser
 * returns nothing on failure and sets `error` to a message that quotes the input. ParseKeyArgument
 * sends text that starts with a digit or ':' (and has no '@') to ParseEvent, and all other text to
 * ParseButton. ParseButton splits off an '@' duration and parses the part before it recursively.
 * It looks up button names in HostButtons() in any case. ParseKeyLine strips comments and blanks
 * before any of this.
 */
#include "tools/plughost/key_argument.h"

#include <algorithm>

#include "tools/plughost/host/host_buttons.h"

namespace plughost {
namespace {

// Five digits at most keep `value` far from overflow (99999 fits easily) before it is checked
// against `max`. Signs, spaces and empty text are refused; "65536" fails against 0xFFFF.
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

// Text that is all whitespace gives an empty view.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// ASCII-only lowering, so the comparison does not depend on the locale.
char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// std::ranges::equal also requires equal lengths, so a prefix of a name does not match.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return Lower(x) == Lower(y); });
}

// Returns the first button in HostButtons() order whose name matches, or nullptr.
const HostButton* ButtonNamed(std::string_view name) {
  for (const HostButton& button : HostButtons()) {
    if (SameIgnoringCase(name, button.name)) return &button;
  }
  return nullptr;
}

// With no colon, substr(0, npos) is the whole text: "49" gives {49, Pressed} and "49:2" gives {49,
// 2}. ":2" fails because its key code is empty.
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
  if (const auto at = text.find('@'); at != std::string_view::npos) {
    const auto holdMs = ParseDuration(text.substr(at + 1), error);
    if (!holdMs) {
      error = "bad key '" + std::string(text) + "': " + error;
      return std::nullopt;
    }
    // "@2s" is a pause: key code 0, holdMs 2000, pause set.
    if (at == 0) return KeyArgument{0, 0, false, 0, *holdMs, true};
    auto key = ParseButton(text.substr(0, at), error);
    if (!key) {
      // The inner message starts `bad key 'OK*2': ...`. Keeping it from its ": " onward puts the
      // whole outer text in the quotes instead.
      error = "bad key '" + std::string(text) + "'" + error.substr(error.find("': ") + 1);
      return std::nullopt;
    }
    // "OK*3@1s" is refused, since a hold's repeats come from its length.
    if (key->repeats != 0) {
      error = "bad key '" + std::string(text) + "': a held button's repeats come from its time (" +
              "OK@1.5s), not a count too";
      return std::nullopt;
    }
    key->holdMs = *holdMs;
    return key;
  }
  const auto star = text.find('*');
  const std::string_view name = text.substr(0, star);
  const std::string quoted = "bad key '" + std::string(text) + "': ";
  // Only the part before any ':' is looked up, so "OK:2" finds OK and gets the message that points
  // to the key-code form.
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
  // The aggregate fields are key code, state 1, a whole press, and no repeats.
  KeyArgument key{button->keyCode, KeyState::Pressed, true, 0};
  if (star == std::string_view::npos) return key;
  // "VolumeUp*3" gives 3 repeats. A bare "*" fails on its empty number.
  const auto repeats = ParseNumber(text.substr(star + 1), MaxRepeats);
  if (!repeats) {
    error = quoted + "the repeats must be a number from 0 to " + std::to_string(MaxRepeats);
    return std::nullopt;
  }
  key.repeats = *repeats;
  return key;
}

}  // namespace

// "ms" is tested first because it also ends with "s".
std::optional<std::uint32_t> ParseDuration(std::string_view text, std::string& error) {
  const bool ms = text.ends_with("ms");
  const bool seconds = !ms && text.ends_with("s");
  std::string_view number = text.substr(0, text.size() - (ms ? 2 : seconds ? 1 : 0));
  // In seconds with up to three decimals, or whole milliseconds.
  std::uint64_t value = 0;
  std::size_t digits = 0;
  std::size_t i = 0;
  // At most seven whole digits keep value times 1000 well inside 64 bits. An eighth digit leaves
  // `i` short of the end, and the check below refuses it.
  for (; i < number.size() && number[i] >= '0' && number[i] <= '9' && digits < 7; ++i, ++digits) {
    value = value * 10 + static_cast<std::uint64_t>(number[i] - '0');
  }
  if (seconds) {
    value *= 1000;
    // Decimals are allowed only in seconds, with a digit before the '.' and at least one after.
    // The scale 100, 10, 1 takes up to three decimals, so "1.5s" becomes 1000 + 5*100 = 1500. A
    // fourth decimal stops the loop and fails the end check.
    if (digits > 0 && i < number.size() && number[i] == '.' && i + 1 < number.size()) {
      std::uint64_t scale = 100;
      for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9' && scale > 0; ++i) {
        value += static_cast<std::uint64_t>(number[i] - '0') * scale;
        scale /= 10;
      }
    }
  }
  // This refuses a missing unit ("5"), "1.5ms" (the '.' stops the digits), zero, and anything
  // above MaxHoldMs.
  if ((!ms && !seconds) || digits == 0 || i != number.size() || value == 0 || value > MaxHoldMs) {
    error = "a time is seconds or milliseconds (1.5s, 800ms), up to " +
            std::to_string(MaxHoldMs / 1000) + "s";
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// Empty text goes to ParseEvent and fails there with the key-code message. "2@1s" goes to
// ParseButton and fails because "2" is not a button name.
std::optional<KeyArgument> ParseKeyArgument(std::string_view text, std::string& error) {
  // A button's name never starts with a digit.
  const bool event =
      text.empty() || text.front() == ':' ||
      (text.front() >= '0' && text.front() <= '9' && text.find('@') == std::string_view::npos);
  return event ? ParseEvent(text, error) : ParseButton(text, error);
}

std::optional<KeyArgument> ParseKeyLine(std::string_view line, std::string& error) {
  // '#' is cut before trimming. A line with no content returns nothing and leaves `error`
  // unchanged.
  const std::string_view content = Trim(line.substr(0, line.find('#')));
  if (content.empty()) return std::nullopt;
  return ParseKeyArgument(content, error);
}

std::optional<MappedButton> ParseMapArgument(std::string_view text, std::string& error) {
  const std::string quoted = "bad mapping '" + std::string(text) + "': ";
  const auto equals = text.find('=');
  // The last ':' is taken, so a path that holds a drive colon, as in "A=C:\p\J.dll:2", keeps its
  // whole path.
  const auto colon = text.rfind(':');
  if (equals == std::string_view::npos || colon == std::string_view::npos || colon < equals) {
    error = quoted + "write BUTTON=DLL:N, as A=Jukebox.dll:2";
    return std::nullopt;
  }
  const HostButton* button = ButtonNamed(text.substr(0, equals));
  // Names that are not buttons, and buttons outside the letters group, are refused alike.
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

// "Jukebox.dll" names "C:\p\Jukebox.dll" through its last component after '/' or '\'. The full
// path given in any case matches too.
bool NamesPlugin(std::string_view given, std::string_view path) {
  if (SameIgnoringCase(given, path)) return true;
  const auto slash = path.find_last_of("/\\");
  return slash != std::string_view::npos && SameIgnoringCase(given, path.substr(slash + 1));
}

}  // namespace plughost
