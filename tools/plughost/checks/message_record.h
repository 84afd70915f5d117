#pragma once

// What a plug-in's HandleKey calls were seen to post or send to windows during the check, kept
// small whatever it sends: a few examples, the first of each hazard, and the calls that send
// and wait (for the round with its windows not answering).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/hostkit/channel/call_messages.h"
#include "tools/plughost/host/call_text.h"
#include "tools/plughost/reports/check_report.h"
#include "tools/plughost/session/plugin_session.h"

namespace plughost {

// Whether a call's tally of senders (bits of MessageSender) has one that waits for the
// receiving window's thread: SendMessage, SendMessageTimeout.
bool SendsAndWaits(std::uint32_t senders);

class MessageRecord {
 public:
  static constexpr std::size_t ExamplesKept = 16;
  static constexpr std::size_t WaitingCallsKept = 3;

  // What `call` sent from its thread, by the worker's tally.
  void Note(const HandleKeyCall& call, const hostkit::CallMessages& messages,
            const PluginSession& plugin);

  [[nodiscard]] std::size_t callsThatSent() const { return callsThatSent_; }
  // The first of each message to each window, with the call that sent it.
  [[nodiscard]] const std::vector<PluginReport::SentMessage>& examples() const { return examples_; }
  // The first call that sent a private message number to every window, and what it sent.
  [[nodiscard]] const std::optional<std::string>& privateBroadcast() const {
    return privateBroadcast_;
  }
  // The first message that carried an address in the plug-in's own memory to another process.
  [[nodiscard]] const std::optional<std::string>& pointerSent() const { return pointerSent_; }
  // Calls that sent with a function that waits for the receiver, one per button, those that
  // wait with no limit first.
  [[nodiscard]] std::vector<HandleKeyCall> waitingCalls() const;

 private:
  void NoteExample(const HandleKeyCall& call, const hostkit::MessageBrief& message,
                   const PluginSession& plugin);
  void NoteHazards(const HandleKeyCall& call, const hostkit::MessageBrief& message,
                   const PluginSession& plugin);

  std::size_t callsThatSent_ = 0;
  std::vector<PluginReport::SentMessage> examples_;
  std::vector<hostkit::MessageBrief> exampleKinds_;
  std::optional<std::string> privateBroadcast_;
  std::optional<std::string> pointerSent_;
  void NoteWaiting(const HandleKeyCall& call, std::uint32_t senders);
  struct WaitingCall {
    HandleKeyCall call;
    bool unlimited = false;
  };
  std::vector<WaitingCall> waitingCalls_;
};

}  // namespace plughost
