#include "tools/plughost/host/target_window.h"

#include <algorithm>

namespace plughost {

std::string WindowLookup::Describe() const {
  // A class name wins over a class atom: with no name and atom 49 this gives `class atom 49`, and
  // with neither it gives `any class`.
  std::string what = className   ? "class \"" + *className + "\""
                     : classAtom ? "class atom " + std::to_string(*classAtom)
                                 : "any class";
  // The literal is wrapped in std::string so that both branches of the conditional have the same
  // type.
  what += title ? ", title \"" + *title + "\"" : std::string(", any title");
  return function + "(" + what + ")";
}

std::string TargetWindow::Describe() const {
  std::string text;
  if (className) text = "class \"" + *className + "\"";
  // The comma goes in only after a class, so a title alone gives `title "X"`.
  if (title) text += (text.empty() ? "" : ", ") + std::string("title \"") + *title + "\"";
  return text.empty() ? "any window" : text;
}

std::string TargetWindow::Phrase() const {
  std::string text = className ? "a \"" + *className + "\" window" : std::string("a window");
  if (title) text += " titled \"" + *title + "\"";
  return text;
}

std::string TargetWindow::Account() const {
  std::string text = "target: " + Describe();
  switch (source) {
    case Source::Plugin:
      text += ", as the plug-in looks for it";
      break;
    case Source::CommandLine:
      text += ", as the command line gives it";
      break;
    case Source::Default:
      text += ", Morlune's (the plug-in was not seen to look for a window)";
      break;
  }
  if (inFront) text += "; in front, since it compares it with the foreground window";
  return text;
}

// ChooseTargets never returns an empty vector, so front() always has a window. No focus lookups
// are passed, so in the plug-in case inFront falls on the first window found.
TargetWindow ChooseTarget(const std::optional<std::string>& givenClass,
                          const std::optional<std::string>& givenTitle,
                          const std::vector<WindowLookup>& lookups, bool comparesForeground,
                          const std::string& defaultClass) {
  std::vector<GivenTarget> given;
  if (givenClass || givenTitle) given.push_back({givenClass, givenTitle});
  return ChooseTargets(given, lookups, {}, comparesForeground, defaultClass).front();
}

namespace {

// Joins the roles that are set with "; ", in a fixed order. With none set it returns an empty
// string, and the caller then adds no parentheses.
std::string Roles(const TargetWindow& target) {
  std::vector<std::string> roles;
  if (target.drivesFocus) roles.emplace_back("AreYouInFocus looks for it");
  if (target.inFront)
    roles.emplace_back("in front, since it compares it with the foreground window");
  if (target.receivesMessages) roles.emplace_back("it posts or sends its messages there");
  std::string text;
  for (const std::string& role : roles) text += (text.empty() ? "" : "; ") + role;
  return text;
}

}  // namespace

std::vector<TargetWindow> ChooseTargets(const std::vector<GivenTarget>& given,
                                        const std::vector<WindowLookup>& lookups,
                                        const std::vector<bool>& focusLookups,
                                        bool comparesForeground, const std::string& defaultClass) {
  std::vector<TargetWindow> targets;
  for (const GivenTarget& window : given) {
    TargetWindow target;
    target.className = window.className;
    target.title = window.title;
    target.source = TargetWindow::Source::CommandLine;
    // Only the first command-line window can be in front.
    target.inFront = targets.empty() && comparesForeground;
    targets.push_back(std::move(target));
  }
  // Windows from the command line replace everything the plug-in looked for; `lookups` and
  // `focusLookups` go unread then.
  if (!targets.empty()) return targets;
  for (std::size_t i = 0; i < lookups.size() && targets.size() < MaxTargetWindows; ++i) {
    const WindowLookup& lookup = lookups[i];
    // A lookup by class atom alone, or by neither class nor title, names no window that can be
    // opened, so it is skipped.
    if (!lookup.className && !lookup.title) continue;
    // `focusLookups` may be shorter than `lookups`; a missing index counts as false.
    const bool focus = i < focusLookups.size() && focusLookups[i];
    // Two lookups with the same class and title make one window, and a focus role from either one
    // is kept.
    const auto same = std::ranges::find_if(targets, [&](const TargetWindow& target) {
      return target.className == lookup.className && target.title == lookup.title;
    });
    if (same != targets.end()) {
      same->drivesFocus = same->drivesFocus || focus;
      continue;
    }
    TargetWindow target;
    target.className = lookup.className;
    target.title = lookup.title;
    target.source = TargetWindow::Source::Plugin;
    target.drivesFocus = focus;
    targets.push_back(std::move(target));
  }
  // The default window has no title and keeps Source::Default.
  if (targets.empty()) {
    TargetWindow target;
    target.className = defaultClass;
    target.inFront = comparesForeground;
    return {target};
  }
  // The window compared with the foreground one is the one AreYouInFocus looks for.
  const auto focused = std::ranges::find_if(targets, &TargetWindow::drivesFocus);
  (focused != targets.end() ? *focused : targets.front()).inFront = comparesForeground;
  // Exactly one window carries the foreground comparison: the first one AreYouInFocus drives, or
  // else the first window.
  return targets;
}

std::string TargetsAccount(const std::vector<TargetWindow>& targets) {
  // For one window, Account() says nothing of the message role, so it is added here.
  if (targets.size() == 1) {
    std::string text = targets.front().Account();
    if (targets.front().receivesMessages) text += "; it posts or sends its messages there";
    return text;
  }
  std::vector<std::string> windows;
  for (const TargetWindow& target : targets) {
    const std::string roles = Roles(target);
    windows.push_back(target.Describe() + (roles.empty() ? "" : " (" + roles + ")"));
  }
  std::string text = "targets: ";
  for (std::size_t i = 0; i < windows.size(); ++i) {
    // Separators give `a`, `a and b`, and `a, b and c`.
    text += (i == 0 ? "" : i + 1 == windows.size() ? " and " : ", ") + windows[i];
  }
  // The suffix follows the first window's source. Default gets none.
  switch (targets.front().source) {
    case TargetWindow::Source::Plugin:
      return text + ", as the plug-in looks for them";
    case TargetWindow::Source::CommandLine:
      return text + ", as the command line gives them";
    case TargetWindow::Source::Default:
      break;
  }
  return text;
}

}  // namespace plughost
