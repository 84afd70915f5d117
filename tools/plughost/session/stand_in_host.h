#pragma once

// The host as press and host play it: every plug-in loaded in a worker of its own, asked what
// the host asks after loading (WhatKeysDoYouWant, its programmable functions where it wants
// them, UseWhenNotInFocus), and each event of a button offered to the plug-ins in order, to
// those that ask for its group and are in focus, until one takes it.

#include <memory>
#include <string>
#include <vector>

#include "tools/hostkit/supervisor/keyboard_capture.h"
#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/plughost/command_line.h"
#include "tools/plughost/host/button_play.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/plughost/session/target_stand_in.h"

namespace plughost {

class StandInHost {
 public:
  // `paths` as the command line gives them. With commandLine.raw, every event goes to the first
  // plug-in directly: no question is asked and nothing is held back.
  StandInHost(const CommandLine& commandLine, const std::vector<std::string>& paths);

  // Loads each plug-in in turn, opens its stand-in target where asked, and asks it what the host
  // asks. False once one does not load, its reason printed. Breaches go to `breaches`.
  bool Start(std::vector<std::string>& breaches);

  // Plays one button, or one event by key code, into `played` as it goes, so that what was
  // played is there when a plug-in is lost (PluginLost, named by the plug-in when there are
  // several). Breaches, stuck keys and late keys go to `breaches`.
  void Play(const KeyArgument& key, PlayedButton& played, std::vector<std::string>& breaches);

  // Unloads every plug-in, as the host does when it quits or the user disables them, and says
  // what each left behind: what can still run its code to `breaches`, changed process state to
  // `warnings`.
  void End(std::vector<std::string>& breaches, std::vector<std::string>& warnings);

  [[nodiscard]] const std::vector<HostedPlugin>& plugins() const { return hosted_; }

 private:
  struct Loaded {
    std::unique_ptr<PluginSession> session;
    std::string given;  // the path as given
  };
  // The answer of `call` on plug-in `index`, its keys collected (holding keys down for a press
  // that goes on); breaches to `breaches`.
  Offer Call(std::size_t index, const HandleKeyCall& call, bool holding,
             std::vector<std::string>& breaches);
  bool InFocus(std::size_t index, std::vector<std::string>& breaches);
  // Late keys and messages of plug-in `index`: what its timers and windows did to the button's
  // line, the rest to `breaches`.
  void NoteLate(std::size_t index, const PluginSession::LateKeys& late,
                std::vector<std::string>& breaches);
  std::vector<std::string>* deferred_ = nullptr;  // the line of the button being played
  // Why plughost's keyboard hook saw nothing: a plug-in's hook holding up every key, where one
  // has it, else the machine's.
  [[nodiscard]] std::string NoHookAccount() const;
  void Note(std::size_t index, const std::string& breach, std::vector<std::string>& breaches) const;
  void AskAfterLoading(std::size_t index, std::vector<std::string>& breaches);

  const CommandLine& commandLine_;
  std::shared_ptr<hostkit::KeyboardCapture> capture_;
  std::vector<Loaded> loaded_;
  std::vector<HostedPlugin> hosted_;
  std::vector<std::unique_ptr<TargetStandIns>> targets_;
  // The windows each plug-in was seen to look for, found before it was loaded for the host.
  std::vector<std::vector<TargetWindow>> discovered_;
};

}  // namespace plughost
