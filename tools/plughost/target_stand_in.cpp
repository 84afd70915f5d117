#include "tools/plughost/target_stand_in.h"

namespace plughost {
namespace {

const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

}  // namespace

TargetWindow SeenTarget(PluginSession& plugin, const CommandLine& commandLine) {
  // The plug-in is asked only when neither class nor title is given; otherwise its lookups are
  // whatever it has made so far.
  if (!commandLine.targetClass && !commandLine.targetTitle) {
    plugin.dll().AreYouInFocus();
    plugin.dll().WhatKeysDoYouWant();
  }
  return ChooseTarget(commandLine.targetClass, commandLine.targetTitle, plugin.WindowLookups(),
                      plugin.AskedForForeground(), hostkit::MorluneWindowClass);
}

const char* StandInTitleOf(const TargetWindow& target) {
  return target.title ? target.title->c_str() : hostkit::StandInTitle;
}

const char* StandInClassOf(const TargetWindow& target) {
  return OrNull(target.className);
}

hostkit::StandInWindow OpenStandIn(const TargetWindow& target) {
  return hostkit::StandInWindow(StandInTitleOf(target), StandInClassOf(target), target.inFront);
}

bool IsOpen(const TargetWindow& target) {
  return FindWindowA(OrNull(target.className), OrNull(target.title)) != nullptr;
}

}  // namespace plughost
