#include "tools/plughost/host/target_window.h"

namespace plughost {

std::string WindowLookup::Describe() const {
  std::string what = className   ? "class \"" + *className + "\""
                     : classAtom ? "class atom " + std::to_string(*classAtom)
                                 : "any class";
  what += title ? ", title \"" + *title + "\"" : std::string(", any title");
  return function + "(" + what + ")";
}

std::string TargetWindow::Describe() const {
  std::string text;
  if (className) text = "class \"" + *className + "\"";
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

TargetWindow ChooseTarget(const std::optional<std::string>& givenClass,
                          const std::optional<std::string>& givenTitle,
                          const std::vector<WindowLookup>& lookups, bool comparesForeground,
                          const std::string& defaultClass) {
  TargetWindow target;
  target.inFront = comparesForeground;
  if (givenClass || givenTitle) {
    target.className = givenClass;
    target.title = givenTitle;
    target.source = TargetWindow::Source::CommandLine;
    return target;
  }
  for (const WindowLookup& lookup : lookups) {
    if (!lookup.className && !lookup.title) continue;
    target.className = lookup.className;
    target.title = lookup.title;
    target.source = TargetWindow::Source::Plugin;
    return target;
  }
  target.className = defaultClass;
  return target;
}

}  // namespace plughost
