#pragma once

// The window plughost opens for a plug-in's application: the one the plug-in was seen to look
// for, or the one the command line names. No Windows in it, so it is tested natively.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plughost {

// One window the plug-in looked for, as it asked Windows (FindWindowA, FindWindowExW, ...).
struct WindowLookup {
  std::string function;
  std::optional<std::string> className;  // none: any class
  std::optional<std::uint16_t> classAtom;
  std::optional<std::string> title;  // none: any title
  bool operator==(const WindowLookup&) const = default;
  // `FindWindowA(class "BridgeWindow", title "Remote Bridge")`.
  [[nodiscard]] std::string Describe() const;
};

struct TargetWindow {
  enum class Source { Plugin, CommandLine, Default };
  std::optional<std::string> className;  // none: a class of plughost's own
  std::optional<std::string> title;      // none: a title of plughost's own
  bool inFront = false;  // the plug-in compares the window it finds with the foreground one
  Source source = Source::Default;
  // Which of the plug-in's doings it drives, where seen: it looks for it as it answers
  // AreYouInFocus; it posts or sends its messages there.
  bool drivesFocus = false;
  bool receivesMessages = false;

  // `class "BridgeWindow", title "Remote Bridge"`.
  [[nodiscard]] std::string Describe() const;
  // `a "BridgeWindow" window titled "Remote Bridge"`.
  [[nodiscard]] std::string Phrase() const;
  // `target: class "BridgeWindow", title "Remote Bridge", as the plug-in looks for it`.
  [[nodiscard]] std::string Account() const;
};

// Every window to open for the plug-in, the first the one most checks name: those the command
// line gives; else each the plug-in looked for by class or title, once (at most
// MaxTargetWindows), with those it looked for as it answered AreYouInFocus (`focusLookups`, by
// index into `lookups`) marked, and in front where it compares with the foreground window; else
// Morlune's class, the default for a plug-in seen to look for none.
inline constexpr std::size_t MaxTargetWindows = 8;
// A window the command line names: by its class, its title or both.
struct GivenTarget {
  std::optional<std::string> className, title;
};
std::vector<TargetWindow> ChooseTargets(const std::vector<GivenTarget>& given,
                                        const std::vector<WindowLookup>& lookups,
                                        const std::vector<bool>& focusLookups,
                                        bool comparesForeground, const std::string& defaultClass);

// `target: class "BridgeWindow", ...` for one window as Account() gives it; for several,
// `targets: class "StudioMainWindow" (AreYouInFocus looks for it; in front, ...) and title
// "Studio Remote Port" (it posts or sends its messages there), as the plug-in looks for them`.
std::string TargetsAccount(const std::vector<TargetWindow>& targets);

// The command line's class or title wins; then the first window the plug-in looked for by class
// or title; else Morlune's class, the default for a plug-in seen to look for none.
TargetWindow ChooseTarget(const std::optional<std::string>& givenClass,
                          const std::optional<std::string>& givenTitle,
                          const std::vector<WindowLookup>& lookups, bool comparesForeground,
                          const std::string& defaultClass);

}  // namespace plughost
