/*
 * Turns a recorded Effect into a short phrase for a plug-in author, and lists the mouse buttons an
 * input presses or lets go. DescribeEffect dispatches on the effect's kind to MouseWords,
 * RegistryWords or FileWords, or formats cursor and program effects inline. Before any file path
 * is shown, Shown replaces a known folder at its start with that folder's display name. MouseWords
 * and MouseButtons read the same flag and button tables, so both take the same bits of action and
 * the same values[2] for the X button. Nothing here keeps state: each result depends only on the
 * arguments.
 */
#include "tools/hostkit/words/effect_text.h"

#include <string_view>

namespace hostkit {
namespace {

// The system's MOUSEEVENTF_* flags, and its mouse buttons as virtual keys.
constexpr std::uint32_t MouseMove = 0x0001;
// Absolute only changes the words when MouseMove is also set; then values[0] and values[1] are
// read as a position rather than a distance.
constexpr std::uint32_t Absolute = 0x8000;
constexpr std::uint32_t Wheel = 0x0800;
constexpr std::uint32_t HorizontalWheel = 0x1000;
// This bit is tested in values[2], the mouseData slot. When it is clear the input reads as X2, so
// any value without the bit, zero included, names X2.
constexpr std::uint32_t XButtonFirst = 0x0001;  // mouseData of XDOWN and XUP

// One button's down and up flags, its virtual key for MouseButtons, and its name for MouseWords.
struct Button {
  std::uint32_t down, up;
  std::uint8_t vk;
  const char* name;
};
constexpr Button Buttons[] = {
    {0x0002, 0x0004, 0x01, "left button"},
    {0x0008, 0x0010, 0x02, "right button"},
    {0x0020, 0x0040, 0x04, "middle button"},
};
// Both X buttons share this one pair of flags; which button is meant comes from values[2], not
// from the flags.
constexpr std::uint32_t XDown = 0x0080;
constexpr std::uint32_t XUp = 0x0100;
constexpr std::uint8_t XButton1Key = 0x05;
constexpr std::uint8_t XButton2Key = 0x06;

// Formats a pair as "(x, y)", keeping signs as std::to_string writes them, so (100, -5) gives
// "(100, -5)".
std::string Point(std::int32_t x, std::int32_t y) {
  return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Builds the phrases in a fixed order (left, right, middle, X, wheel, sideways wheel), joins them
// with ", " and puts the move part last. For example, MouseMove|Absolute plus left down, with
// values (100, 100), gives "left button down at (100, 100)".
std::string MouseWords(const Effect& effect) {
  const std::uint32_t flags = effect.action;
  std::vector<std::string> parts;
  std::string where;
  if ((flags & MouseMove) != 0) {
    where = (flags & Absolute) != 0 ? " at " + Point(effect.values[0], effect.values[1])
                                    : " moved by " + Point(effect.values[0], effect.values[1]);
  }
  for (const Button& button : Buttons) {
    if ((flags & button.down) != 0) parts.push_back(std::string(button.name) + " down");
    if ((flags & button.up) != 0) parts.push_back(std::string(button.name) + " up");
  }
  // This is computed even when no X flag is set; only the two lines below use it.
  const std::string x =
      (static_cast<std::uint32_t>(effect.values[2]) & XButtonFirst) != 0 ? "X1" : "X2";
  if ((flags & XDown) != 0) parts.push_back(x + " button down");
  if ((flags & XUp) != 0) parts.push_back(x + " button up");
  if ((flags & Wheel) != 0) parts.push_back("wheel by " + std::to_string(effect.values[2]));
  if ((flags & HorizontalWheel) != 0) {
    parts.push_back("wheel sideways by " + std::to_string(effect.values[2]));
  }
  // With no button or wheel flag, a move alone reads "mouse moved by (3, 4)" or "mouse at (3, 4)".
  // Flags with none of the known bits read "mouse input".
  if (parts.empty()) return (flags & MouseMove) != 0 ? "mouse" + where : "mouse input";
  std::string text;
  // The separator goes before every part but the first, so a single part gets no comma.
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text + where;
}

// Replaces a leading folder with its display name, but only on a whole path component: folder
// "C:\Data" matches "C:\Data" and "C:\Data\x.txt" but not "C:\Database". The comparison is byte
// for byte, so case must match. The first matching entry wins, which is why the list must run
// longest first. Empty folder entries are skipped.
std::string Shown(std::string path, const FolderNames& folders) {
  for (const auto& [folder, name] : folders) {
    if (!folder.empty() && path.size() >= folder.size() &&
        path.compare(0, folder.size(), folder) == 0 &&
        (path.size() == folder.size() || path[folder.size()] == '\\')) {
      return name + path.substr(folder.size());
    }
  }
  return path;
}

// The text's two paths, "FROM\nTO".
std::pair<std::string, std::string> TwoPaths(const Effect& effect, const FolderNames& folders) {
  const std::string_view text = effect.text;
  const std::size_t at = text.find('\n');
  // With no newline, the whole text is taken as FROM and TO reads "?".
  if (at == std::string_view::npos) return {Shown(std::string(text), folders), "?"};
  // Only the first newline splits the text; everything after it, further newlines included,
  // becomes TO.
  return {Shown(std::string(text.substr(0, at)), folders),
          Shown(std::string(text.substr(at + 1)), folders)};
}

// Registry value type numbers map to their REG_ names. Numbers not listed, such as 8 to 10, read
// "a type of its own".
const char* ValueType(std::int32_t type) {
  switch (type) {
    case 0:
      return "REG_NONE";
    case 1:
      return "REG_SZ";
    case 2:
      return "REG_EXPAND_SZ";
    case 3:
      return "REG_BINARY";
    case 4:
      return "REG_DWORD";
    case 5:
      return "REG_DWORD_BIG_ENDIAN";
    case 6:
      return "REG_LINK";
    case 7:
      return "REG_MULTI_SZ";
    case 11:
      return "REG_QWORD";
    default:
      return "a type of its own";
  }
}

// An action outside RegistryAction falls out of the switch and reads "writes NAME".
std::string RegistryWords(const Effect& effect) {
  const std::string name = effect.text;
  switch (static_cast<RegistryAction>(effect.action)) {
    case RegistryAction::CreateKey:
      return "creates the key " + name;
    case RegistryAction::SetValue:
      return "sets " + name + " (" + ValueType(effect.values[0]) + ")";
    case RegistryAction::DeleteKey:
      return "deletes the key " + name;
    case RegistryAction::DeleteValue:
      return "deletes " + name;
    case RegistryAction::DeleteTree:
      return "deletes the key " + name + " and all below it";
  }
  return "writes " + name;
}

// The single path is computed up front even for Rename and Copy, which ignore it and re-read the
// text as two lines. An action outside FileAction reads "writes PATH".
std::string FileWords(const Effect& effect, const FolderNames& folders) {
  const std::string path = Shown(effect.text, folders);
  switch (static_cast<FileAction>(effect.action)) {
    case FileAction::Create:
      return "creates " + path;
    case FileAction::Write:
      return "writes to " + path;
    case FileAction::Append:
      return "appends to " + path;
    case FileAction::Delete:
      return "deletes " + path;
    case FileAction::Rename: {
      const auto [from, to] = TwoPaths(effect, folders);
      return "renames " + from + " to " + to;
    }
    case FileAction::Copy: {
      const auto [from, to] = TwoPaths(effect, folders);
      return "copies " + from + " to " + to;
    }
    case FileAction::CreateFolder:
      return "creates the folder " + path;
    case FileAction::DeleteFolder:
      return "deletes the folder " + path;
  }
  return "writes " + path;
}

}  // namespace

// CursorClip with action 0 reads "cursor freed"; otherwise its two corners come from values[0..3],
// e.g. "cursor confined to (0, 0)-(800, 600)". A kind outside EffectKind reads "does something
// unknown".
std::string DescribeEffect(const Effect& effect, const FolderNames& folders) {
  switch (static_cast<EffectKind>(effect.kind)) {
    case EffectKind::MouseInput:
      return MouseWords(effect);
    case EffectKind::CursorMove:
      return "cursor to " + Point(effect.values[0], effect.values[1]);
    case EffectKind::CursorClip:
      return effect.action == 0
                 ? "cursor freed"
                 : "cursor confined to " + Point(effect.values[0], effect.values[1]) + "-" +
                       Point(effect.values[2], effect.values[3]);
    case EffectKind::RegistryWrite:
      return RegistryWords(effect);
    case EffectKind::FileWrite:
      return FileWords(effect, folders);
    case EffectKind::ProgramStart:
      return "starts \"" + std::string(effect.text) + "\"";
  }
  return "does something unknown";
}

// Any effect that is not MouseInput gives an empty list. Keys come in table order (left, right,
// middle, then the X button), with at most one X key per call.
std::vector<std::uint8_t> MouseButtons(const Effect& effect, bool down) {
  std::vector<std::uint8_t> keys;
  if (static_cast<EffectKind>(effect.kind) != EffectKind::MouseInput) return keys;
  for (const Button& button : Buttons) {
    if ((effect.action & (down ? button.down : button.up)) != 0) keys.push_back(button.vk);
  }
  if ((effect.action & (down ? XDown : XUp)) != 0) {
    keys.push_back((static_cast<std::uint32_t>(effect.values[2]) & XButtonFirst) != 0
                       ? XButton1Key
                       : XButton2Key);
  }
  return keys;
}

}  // namespace hostkit
