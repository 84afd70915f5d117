#include "tools/plughost/session/target_stand_in.h"

#include "tools/stand_in_morlune/morlune_window.h"

namespace plughost {
namespace {

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

TargetWindow SeenTarget(PluginSession& plugin, const CommandLine& commandLine,
                        const std::function<void()>& more) {
  const auto choose = [&] {
    return ChooseTarget(commandLine.targetClass, commandLine.targetTitle, plugin.WindowLookups(),
                        plugin.AskedForForeground(), morlune_window::Class);
  };
  if (commandLine.targetClass || commandLine.targetTitle) return choose();
  plugin.dll().AreYouInFocus();
  plugin.dll().WhatKeysDoYouWant();
  if (more && plugin.WindowLookups().empty()) more();
  TargetWindow target = choose();
  // A plug-in that finds no window seldom goes on to look at the foreground one.
  if (target.source == TargetWindow::Source::Plugin && !target.inFront) {
    const hostkit::StandInWindow standIn = OpenStandIn(target);
    plugin.dll().AreYouInFocus();
    target.inFront = plugin.AskedForForeground();
  }
  return target;
}

const char* StandInTitleOf(const TargetWindow& target) {
  return target.title ? target.title->c_str() : morlune_window::StandInTitle;
}

const char* StandInClassOf(const TargetWindow& target) {
  return OrNull(target.className);
}

hostkit::StandInWindow OpenStandIn(const TargetWindow& target) {
  return {StandInTitleOf(target), StandInClassOf(target), target.inFront};
}

bool IsOpen(const TargetWindow& target) {
  return FindWindowA(OrNull(target.className), OrNull(target.title)) != nullptr;
}

}  // namespace plughost
