#include "tools/plughost/session/stand_in_host.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "tools/hostkit/words/leftover_text.h"
#include "tools/plughost/host/host_buttons.h"
#include "tools/plughost/print_error.h"
#include "tools/plughost/session/late_keys_text.h"
#include "tools/plughost/session/target_stand_in.h"
#include "tools/plughost/session/wait_until.h"

namespace plughost {
namespace {

// The descriptions of programmable functions kept to name a mapped button's, in bytes.
constexpr std::size_t KeptFunctionBytes = 16 * 1024;

// What a plug-in's timer, window or posted message did once its call had returned: part of what
// the button did, where it leaves no key down; anything else late is a breach.
bool IsServedLate(const PluginSession::LateKeys& late) {
  if (!late.startedBy || late.startedBy->by == hostkit::KeyOrigin::StartedThread) return false;
  keytrace::HeldKeys held;
  held.Apply(late.events);
  return held.Down().empty();
}

std::string NoTargetText(const TargetWindow& window) {
  std::string which =
      window.className ? "window of class \"" + *window.className + "\"" : std::string("window");
  if (window.title) which += " titled \"" + *window.title + "\"";
  return "No " + which +
         " exists (start the plug-in's application, or use --target): the plug-in will handle "
         "nothing and nothing will be sent.";
}

}  // namespace

StandInHost::StandInHost(const CommandLine& commandLine, const std::vector<std::string>& paths)
    : commandLine_(commandLine) {
  // Found before the host's own hook is installed, each with every key swallowed: a process has
  // one capture at a time, and nothing typed while looking may reach the desktop.
  if (commandLine.openTarget && !commandLine.raw) {
    for (const std::string& path : paths) discovered_.push_back(DiscoverTargets(path, commandLine));
  }
  capture_ =
      std::make_shared<hostkit::KeyboardCapture>(hostkit::KeyboardCapture::Delivery::PassThrough);
  for (const std::string& path : paths) {
    loaded_.push_back(
        {std::make_unique<PluginSession>(path, commandLine.timeoutMs, capture_), path});
    hosted_.push_back({.name = FileName(path)});
  }
  std::vector<PluginSession*> sessions;
  for (const Loaded& loaded : loaded_) sessions.push_back(loaded.session.get());
  for (PluginSession* session : sessions) session->ShareHookWith(sessions);
}

void StandInHost::Note(std::size_t index, const std::string& breach,
                       std::vector<std::string>& breaches) const {
  if (breach.empty()) return;
  breaches.push_back(loaded_.size() > 1 ? hosted_[index].name + ": " + breach : breach);
}

std::string StandInHost::NoHookAccount() const {
  for (std::size_t i = 0; i < loaded_.size(); ++i) {
    const std::string account = loaded_[i].session->NoHookAccount();
    if (account != NoHookMessage) {
      return loaded_.size() > 1 ? hosted_[i].name + ": " + account : account;
    }
  }
  return NoHookMessage;
}

void StandInHost::End(std::vector<std::string>& breaches, std::vector<std::string>& warnings) {
  // What a thread of a plug-in sends after the last button is that plug-in's, and said, before
  // its DLL is unloaded under the thread. A pause only where some call started a thread.
  const bool threads = std::ranges::any_of(
      loaded_, [](const Loaded& loaded) { return loaded.session->StartedThreads(); });
  if (threads) Sleep(SettleMs);
  // Twice round: a key one session's sync takes in for another is that one's next time.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
      try {
        PluginSession::Injected injected;
        loaded_[i].session->Collect(injected);
        Note(i, LateKeysText(injected.late), IsServedLate(injected.late) ? warnings : breaches);
      } catch (const PluginLost& lost) {
        Note(i, lost.what(), breaches);
      }
    }
    if (loaded_.size() < 2) break;
  }
  for (std::size_t i = 0; i < loaded_.size(); ++i) {
    try {
      for (const hostkit::LeftBehind& left : loaded_[i].session->UnloadAndFindLeftovers()) {
        Note(i, left.text, hostkit::RunsPluginCode(left.kind) ? breaches : warnings);
      }
    } catch (const PluginLost& lost) {
      // Its unload crashed its worker: the others are still to be unloaded and looked at.
      Note(i, lost.what(), breaches);
    }
  }
}

bool StandInHost::Start(std::vector<std::string>& breaches) {
  // The host loads every plug-in before it asks any a question.
  for (std::size_t i = 0; i < loaded_.size(); ++i) {
    std::string error;
    if (!loaded_[i].session->Load(error)) {
      PrintError(loaded_.size() > 1 ? hosted_[i].name + ": " + error : error);
      return false;
    }
  }
  for (std::size_t i = 0; i < loaded_.size(); ++i) {
    PluginSession& plugin = *loaded_[i].session;
    std::vector<TargetWindow> windows = i < discovered_.size() && !discovered_[i].empty()
                                            ? discovered_[i]
                                            : SeenTargets(plugin, commandLine_);
    const TargetWindow& window = windows.front();
    if (commandLine_.openTarget) {
      // The one it asks about focus in front, so that the keys it sends reach it. Plug-ins that
      // look for the same window share one: only those not open yet are opened.
      const auto focused = std::ranges::find_if(windows, &TargetWindow::drivesFocus);
      (focused != windows.end() ? *focused : windows.front()).inFront = true;
      targets_.push_back(std::make_unique<TargetStandIns>(windows));
    }
    if (!commandLine_.raw) AskAfterLoading(i, breaches);
    // Of a window it was seen to look for, or was named: plughost's guess at one, for a plug-in
    // that looks for none, says nothing of what it will handle.
    if (window.source != TargetWindow::Source::Default && !IsOpen(window) &&
        !hosted_[i].useWhenNotInFocus) {
      const std::string prefix = loaded_.size() > 1 ? hosted_[i].name + ": " : "";
      std::printf("%s%s\n", prefix.c_str(), NoTargetText(window).c_str());
    }
  }
  std::fflush(stdout);
  return true;
}

void StandInHost::AskAfterLoading(std::size_t index, std::vector<std::string>& breaches) {
  PluginSession& plugin = *loaded_[index].session;
  HostedPlugin& hosted = hosted_[index];
  const GuardedResult mask = plugin.dll().WhatKeysDoYouWant();
  Note(index, mask.breach, breaches);
  hosted.mask = mask.value;
  if ((hosted.mask & MappedLettersGroup) != 0) {
    const PluginSession::Enumeration enumeration =
        plugin.EnumerateFunctions(FunctionIndexCount, DescriptionLimit, KeptFunctionBytes);
    Note(index, enumeration.breach, breaches);
    for (const PluginSession::Described& function : enumeration.functions) {
      hosted.functions.push_back(function.kept && function.ended ? function.text : "");
    }
    hosted.functionCount = static_cast<std::uint32_t>(enumeration.functions.size());
    if (!enumeration.reachedNull && enumeration.breach.empty()) {
      Note(index,
           "its list of programmable functions has a description that cannot be read whole, or "
           "no end (plughost check says more): " +
               std::to_string(hosted.functionCount) + " taken",
           breaches);
    }
  }
  if (const auto unfocused = plugin.dll().UseWhenNotInFocusIfExported()) {
    Note(index, unfocused->breach, breaches);
    hosted.useWhenNotInFocus = unfocused->value != 0;
  }
}

bool StandInHost::InFocus(std::size_t index, std::vector<std::string>& breaches) {
  if (hosted_[index].useWhenNotInFocus) return true;
  const GuardedResult focus = loaded_[index].session->dll().AreYouInFocus();
  Note(index, focus.breach, breaches);
  return focus.value != 0;
}

void StandInHost::NoteLate(std::size_t index, const PluginSession::LateKeys& late,
                           std::vector<std::string>& breaches) {
  if (IsServedLate(late) && deferred_ != nullptr) {
    Note(index, LateKeysText(late), *deferred_);
  } else {
    Note(index, LateKeysText(late), breaches);
  }
}

Offer StandInHost::Call(std::size_t index, const HandleKeyCall& call, bool holding,
                        std::vector<std::string>& breaches) {
  PluginSession& plugin = *loaded_[index].session;
  const GuardedResult result = plugin.dll().HandleKey(call.first, call.keyCode, call.keyState);
  PluginSession::Injected injected;
  if (!(holding ? plugin.CollectHolding(injected) : plugin.Collect(injected))) {
    throw std::runtime_error(NoHookAccount());
  }
  Note(index, result.breach, breaches);
  Note(index, HandleKeyBreach(Describe(call), result.value, injected.leftDown), breaches);
  NoteLate(index, injected.late, breaches);
  // This call's own: not those of the questions asked before it.
  std::vector<std::string> messages;
  for (std::size_t m = 0; m < injected.messages.size(); ++m) {
    if (injected.messageCallIndex[m] != SIZE_MAX) messages.push_back(injected.messages[m]);
  }
  return {index, std::nullopt, result.value, injected.events, messages};
}

void StandInHost::Play(const KeyArgument& key, PlayedButton& played,
                       std::vector<std::string>& breaches) {
  const bool raw = commandLine_.raw;
  played = {.keyCode = key.keyCode,
            .keyState = key.keyState,
            .wholePress = key.wholePress,
            .repeats = key.repeats};
  deferred_ = &played.deferred;
  if (key.pause) {
    played.pauseMs = key.holdMs;
    WaitUntil(GetTickCount64() + *key.holdMs);
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
      PluginSession::Injected injected;
      if (!loaded_[i].session->Collect(injected)) throw std::runtime_error(NoHookAccount());
      NoteLate(i, injected.late, breaches);
    }
    return;
  }
  played.heldMs = key.holdMs;
  // A button mapped to a programmable function goes to that plug-in alone.
  std::optional<std::size_t> mappedTo;
  for (const MappedButton& map : commandLine_.maps) {
    if (raw || !key.wholePress || map.keyCode != key.keyCode) continue;
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
      if (NamesPlugin(map.plugin, loaded_[i].given)) mappedTo = i;
    }
    played.function = map.function;
    if (mappedTo && map.function < hosted_[*mappedTo].functions.size()) {
      played.functionText = hosted_[*mappedTo].functions[map.function];
    }
  }
  std::vector<HandleKeyCall> calls;
  if (key.wholePress) {
    // A held button's repeats are as many as the host's pace fits into the hold.
    const std::uint32_t repeats =
        key.holdMs ? (*key.holdMs - 1) / commandLine_.repeatEveryMs : key.repeats;
    calls = played.function ? Calls({{MappedFunction, *played.function, repeats}})
                            : Calls({{0, key.keyCode, repeats}});
    played.repeats = repeats;
  } else {
    calls = {{0, key.keyCode, key.keyState}};
  }

  // Whom the host offers the button to at all, and why not the others.
  std::vector<std::pair<std::size_t, std::optional<Unreached>>> offered;
  const bool sentByAButton = raw || ButtonOf(key.keyCode) != nullptr;
  for (std::size_t i = 0; i < loaded_.size() && sentByAButton; ++i) {
    if (mappedTo && i != *mappedTo) continue;
    offered.emplace_back(i,
                         raw ? std::nullopt : Unoffered(hosted_[i], key.keyCode, played.function));
  }

  std::size_t current = 0;
  try {
    std::vector<bool> reached(loaded_.size(), false);
    // A key may be held from the press until the release: what is still down after it is
    // settled below.
    const bool holding = key.wholePress;
    // The repeats at the host's pace from the press; the release at the end of the hold, or a
    // step after the last repeat.
    const ULONGLONG pressedAt = GetTickCount64();
    const ULONGLONG pace = commandLine_.repeatEveryMs;
    for (std::size_t c = 0; c < calls.size(); ++c) {
      const HandleKeyCall& call = calls[c];
      if (c > 0 && c + 1 < calls.size()) {
        WaitUntil(pressedAt + c * pace);
      } else if (c > 1 || (c == 1 && key.holdMs)) {
        WaitUntil(pressedAt + (key.holdMs ? *key.holdMs : c * pace));
      }
      PlayedEvent event;
      for (const auto& [index, unoffered] : offered) {
        current = index;
        if (unoffered) {
          event.offers.push_back({.plugin = index, .unreached = unoffered});
          continue;
        }
        // Each plug-in's own application is in front when its events come, as the user has it.
        if (loaded_.size() > 1 && index < targets_.size()) targets_[index]->BringForward();
        if (!raw && !InFocus(index, breaches)) {
          event.offers.push_back({.plugin = index, .unreached = Unreached::NotInFocus});
          continue;
        }
        event.offers.push_back(Call(index, call, holding, breaches));
        reached[index] = true;
        if (event.offers.back().handled != 0) break;
      }
      played.events.push_back(std::move(event));
      PumpMessages();
    }
    if (!key.wholePress) return;
    // What a plug-in still holds once the host has sent the release is stuck.
    for (std::size_t i = 0; i < loaded_.size(); ++i) {
      if (!reached[i]) continue;
      current = i;
      PluginSession::Injected injected;
      if (!loaded_[i].session->Collect(injected)) throw std::runtime_error(NoHookAccount());
      if (!injected.released.empty()) {
        bool released = false;
        for (const Offer& offer : played.events.back().offers) {
          released = released || (offer.plugin == i && !offer.unreached);
        }
        Note(i,
             StillDownText(key.keyCode, injected.released,
                           released ? Describe(calls.back()) : "which did not reach it"),
             breaches);
      }
      NoteLate(i, injected.late, breaches);
    }
  } catch (const PluginLost& lost) {
    deferred_ = nullptr;
    if (loaded_.size() < 2) throw;
    throw PluginLost(hosted_[current].name + ": " + lost.what(), lost.released, lost.call,
                     lost.index);
  }
}

}  // namespace plughost
