// The window messages a plug-in posts or sends, as the worker's log and each call's tally show
// them, put into words with the window each went to.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "tools/hostkit/supervisor/stand_in_window.h"
#include "tools/hostkit/words/message_text.h"
#include "tools/plughost/session/plugin_session.h"
#include "tools/stand_in_morlune/morlune_window.h"
#include "tools/strings/hex.h"

namespace plughost {
namespace {

constexpr std::size_t WindowTextLimit = 256;
// Late messages kept of one read: a thread that posts in a loop must not fill the memory.
constexpr std::size_t LateMessagesKept = 16;

hostkit::SentMessage FromBrief(const hostkit::MessageBrief& brief) {
  hostkit::SentMessage message{};
  message.sender = brief.sender;
  message.window = brief.window;
  message.message = brief.message;
  message.wParam = brief.wParam;
  message.lParam = brief.lParam;
  message.windowProcessId = brief.windowProcessId;
  message.wParamPlace = brief.wParamPlace;
  message.lParamPlace = brief.lParamPlace;
  return message;
}

// A registered message's name as this desktop knows it: registered messages and clipboard
// formats share the one atom table.
std::string RegisteredName(std::uint32_t message) {
  if (message < hostkit::RegisteredMessageBase || message > 0xFFFF) return {};
  char name[hostkit::MessageNameSize] = {};
  const int length = GetClipboardFormatNameA(message, name, sizeof name);
  return length > 0 ? std::string(name, static_cast<std::size_t>(length)) : std::string();
}

// The window as a user would know it: its title, else its class. The title is read without a
// message (InternalGetWindowText), so a hung application cannot hold plughost up here.
std::string WindowWords(std::uint32_t window, std::uint32_t processId, DWORD workerProcessId) {
  if (window == hostkit::BroadcastWindow) return "every window (HWND_BROADCAST)";
  // NOLINTNEXTLINE(performance-no-int-to-ptr): a window handle as the plug-in passed it.
  auto* const handle = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
  if (processId == 0) return "window " + strings::Hex(window) + ", which did not exist";
  std::string text;
  wchar_t title[WindowTextLimit] = {};
  char bytes[WindowTextLimit * 3] = {};
  if (IsWindow(handle) && InternalGetWindowText(handle, title, WindowTextLimit) > 0) {
    WideCharToMultiByte(CP_UTF8, 0, title, -1, bytes, sizeof bytes, nullptr, nullptr);
  }
  // A stand-in's own title says nothing of the window the plug-in looked for by its class.
  const std::string_view shown = bytes;
  if (!shown.empty() && shown != hostkit::StandInTitle && shown != morlune_window::StandInTitle) {
    text = "\"" + std::string(shown) + "\"";
  } else if (char className[WindowTextLimit] = {};
             IsWindow(handle) && GetClassNameA(handle, className, sizeof className) > 0) {
    text = "a \"" + std::string(className) + "\" window";
  } else {
    text = "window " + strings::Hex(window) + ", closed since";
  }
  if (processId == workerProcessId) text += " (a window of its own)";
  return text;
}

}  // namespace

std::string PluginSession::MessageText(const hostkit::SentMessage& message) const {
  hostkit::SentMessage named = message;
  if (named.registeredName[0] == '\0') {
    const std::string name = RegisteredName(named.message);
    name.copy(named.registeredName, sizeof named.registeredName - 1);
  }
  const DWORD worker = worker_ ? worker_->processId() : 0;
  return hostkit::DescribeMessage(named) + " to " +
         WindowWords(message.window, message.windowProcessId, worker);
}

std::string PluginSession::MessageText(const hostkit::MessageBrief& message) const {
  return MessageText(FromBrief(message));
}

std::string PluginSession::ComparableText(const hostkit::MessageBrief& message) const {
  hostkit::MessageBrief kept = message;
  const auto none = static_cast<std::uint32_t>(hostkit::PointerPlace::None);
  if (kept.wParamPlace != none) kept.wParam = 0;
  if (kept.lParamPlace != none) kept.lParam = 0;
  return MessageText(kept);
}

std::string PluginSession::CallMessagesText(const hostkit::CallMessages& messages,
                                            bool comparable) const {
  if (messages.count == 0) return {};
  std::string text = comparable ? ComparableText(messages.first) : MessageText(messages.first);
  if (messages.count > 1) text += " and " + std::to_string(messages.count - 1) + " more";
  return text;
}

std::vector<hostkit::SentMessage> PluginSession::MessagesOfLastCall() const {
  std::vector<hostkit::SentMessage> messages;
  if (!worker_) return messages;
  const LONG last = worker_->nextSerial() - 1;
  for (const hostkit::SentMessage& message : worker_->Imports(INT32_MAX, 0).messages) {
    if (message.serial == last &&
        static_cast<hostkit::KeyOrigin>(message.origin) == hostkit::KeyOrigin::CallingThread) {
      messages.push_back(message);
    }
  }
  return messages;
}

void PluginSession::TakeMessages(Injected& injected) {
  if (!worker_) return;
  // The cursor starts again with each load, as the log does.
  const hostkit::ImportLogReading log = worker_->Imports(INT32_MAX, messageCursor_);
  for (const hostkit::SentMessage& message : log.messages) {
    messageCursor_ = std::max(messageCursor_, message.sequence);
    const auto origin = static_cast<hostkit::KeyOrigin>(message.origin);
    const bool returned =
        origin == hostkit::KeyOrigin::StartedThread &&
        static_cast<hostkit::OriginState>(message.originState) == hostkit::OriginState::Returned;
    // A call's own, whichever request it was made in: SIZE_MAX for an earlier one's.
    if (message.serial != 0 && origin != hostkit::KeyOrigin::OtherThread && !returned) {
      injected.messages.push_back(MessageText(message));
      injected.messageCallIndex.push_back(worker_->IndexOf(message.serial).value_or(SIZE_MAX));
      continue;
    }
    if (injected.late.messages.empty() && injected.late.events.empty()) {
      const auto delay =
          returned ? hostkit::PlausibleDelay(worker_->startedAt(), message.originReturnedAt,
                                             message.sentAt, GetTickCount())
                   : std::nullopt;
      injected.late.startedBy = StartedByOf({true, message.serial, returned, delay});
      injected.late.arrivedAt = GetTickCount();
    }
    if (injected.late.messages.size() < LateMessagesKept) {
      injected.late.messages.push_back(MessageText(message));
    }
  }
}

}  // namespace plughost
