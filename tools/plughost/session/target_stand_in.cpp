#include "tools/plughost/session/target_stand_in.h"

#include <algorithm>

#include "tools/plughost/host/call_text.h"
#include "tools/stand_in_morlune/morlune_window.h"

namespace plughost {
namespace {

// Each round opens the windows the last one found: a chain of windows each found only once the
// one before is open is followed this deep.
constexpr int MaxRounds = 4;

// An absent class or title becomes nullptr, which FindWindowA takes as matching any class or
// title.
const char* OrNull(const std::optional<std::string>& text) {
  return text ? text->c_str() : nullptr;
}

// AreYouInFocus, with the lookups it makes marked in `focus` (by index into the lookups).
void AskFocus(PluginSession& plugin, std::vector<bool>& focus) {
  // The lookups this one call adds are those from `before` up to `after`; e.g. 3 before and 5
  // after marks indices 3 and 4.
  const std::size_t before = plugin.WindowLookups().size();
  plugin.dll().AreYouInFocus();
  const std::size_t after = plugin.WindowLookups().size();
  // Sized to the lookups so ChooseTargets can index it; earlier marks stay, and lookups not made
  // during AreYouInFocus stay false.
  focus.resize(std::max(focus.size(), after), false);
  for (std::size_t i = before; i < after; ++i) focus[i] = true;
}

// Marks the targets whose stand-ins `results` posted or sent messages to.
void MarkReceivers(std::vector<TargetWindow>& targets, const TargetStandIns& open,
                   const std::vector<GuardedResult>& results) {
  for (const GuardedResult& result : results) {
    if (result.messages.count == 0) continue;
    // The first message, and the flagged remarkable one when there is one; with none flagged the
    // first is visited twice, which only sets the same mark again.
    for (const hostkit::MessageBrief* brief :
         {&result.messages.first,
          result.messages.flagged != 0 ? &result.messages.remarkable : &result.messages.first}) {
      const TargetWindow* standIn = open.TargetOf(brief->window);
      if (standIn == nullptr) continue;
      for (TargetWindow& target : targets) {
        if (target.className == standIn->className && target.title == standIn->title) {
          target.receivesMessages = true;
        }
      }
    }
  }
}

}  // namespace

std::vector<TargetWindow> SeenTargets(PluginSession& plugin, const CommandLine& commandLine,
                                      const MoreCalls& more) {
  std::vector<bool> focus;
  const auto choose = [&] {
    return ChooseTargets(commandLine.givenTargets, plugin.WindowLookups(), focus,
                         plugin.AskedForForeground(), morlune_window::Class);
  };
  // Targets named on the command line are taken as they are, and the plug-in is asked nothing.
  if (!commandLine.givenTargets.empty()) return choose();
  AskFocus(plugin, focus);
  plugin.dll().WhatKeysDoYouWant();
  std::vector<GuardedResult> moreResults;
  // Key handling runs before the first choice only when the two questions made no lookup at all.
  if (more && plugin.WindowLookups().empty()) moreResults = more();
  std::vector<TargetWindow> targets = choose();
  if (targets.front().source != TargetWindow::Source::Plugin) return targets;
  for (int round = 0; round < MaxRounds; ++round) {
    const TargetStandIns open(targets);
    AskFocus(plugin, focus);
    if (more) moreResults = more();
    std::vector<TargetWindow> next = choose();
    MarkReceivers(next, open, moreResults);
    // Growth alone decides another round: 1 target then 2 goes on, 2 then 2 stops, and MaxRounds
    // ends it regardless.
    const bool grew = next.size() > targets.size();
    targets = std::move(next);
    if (!grew) break;
  }
  // A plug-in that finds no window seldom goes on to look at the foreground one.
  const auto compares = std::ranges::find_if(targets, &TargetWindow::inFront);
  if (compares == targets.end()) {
    const TargetStandIns open(targets);
    plugin.dll().AreYouInFocus();
    if (plugin.AskedForForeground()) {
      const auto focused = std::ranges::find_if(targets, &TargetWindow::drivesFocus);
      (focused != targets.end() ? *focused : targets.front()).inFront = true;
    }
  }
  return targets;
}

std::vector<TargetWindow> DiscoverTargets(const std::string& path, const CommandLine& commandLine) {
  // Given targets need no scout, so ChooseTargets gets no lookups and no focus marks.
  if (!commandLine.givenTargets.empty()) {
    return ChooseTargets(commandLine.givenTargets, {}, {}, false, morlune_window::Class);
  }
  // Swallowed keys and held-back messages keep every button pressed here from reaching any other
  // window.
  PluginSession scout(path, commandLine.timeoutMs, hostkit::KeyboardCapture::Delivery::Swallow);
  scout.HoldBackMessages();
  std::string error;
  try {
    if (!scout.Load(error)) return {};
    std::vector<TargetWindow> targets =
        SeenTargets(scout, commandLine, [&] { return scout.HandleKeys(EveryButtonPressed()); });
    PluginSession::Injected ignored;
    scout.Collect(ignored);
    return targets;
  } catch (const PluginLost&) {
    // Whatever crashes here crashes again in the session, which reports it; what it looked for
    // up to then is still its windows.
    const std::vector<WindowLookup> lookups = scout.WindowLookups();
    // A crash before any lookup leaves no targets.
    if (lookups.empty()) return {};
    return ChooseTargets({}, lookups, {}, scout.AskedForForeground(), morlune_window::Class);
  }
}

TargetStandIns::TargetStandIns(const std::vector<TargetWindow>& targets) : targets_(targets) {
  for (const TargetWindow& target : targets) {
    if (IsOpen(target)) continue;
    windows_.emplace_back(
        target, std::make_unique<hostkit::StandInWindow>(StandInTitleOf(target),
                                                         StandInClassOf(target), target.inFront));
  }
}

bool TargetStandIns::valid() const {
  return std::ranges::all_of(windows_, [](const auto& window) { return window.second->valid(); });
}

const TargetWindow* TargetStandIns::TargetOf(std::uint32_t window) const {
  for (const auto& [target, standIn] : windows_) {
    if (standIn->valid() &&
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(standIn->handle())) == window) {
      return &target;
    }
  }
  return nullptr;
}

void TargetStandIns::BringForward() const {
  for (const TargetWindow& target : targets_) {
    if (!target.inFront) continue;
    if (HWND window = FindWindowA(OrNull(target.className), OrNull(target.title))) {
      hostkit::StandInWindow::BringForward(window);
    }
  }
}

const char* StandInTitleOf(const TargetWindow& target) {
  if (target.title) return target.title->c_str();
  return target.className == morlune_window::Class ? morlune_window::StandInTitle
                                                   : hostkit::StandInTitle;
}

const char* StandInClassOf(const TargetWindow& target) {
  return OrNull(target.className);
}

bool IsOpen(const TargetWindow& target) {
  return FindWindowA(OrNull(target.className), OrNull(target.title)) != nullptr;
}

}  // namespace plughost
