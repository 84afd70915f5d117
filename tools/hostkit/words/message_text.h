#pragma once

// Window messages in the words a Windows developer reads them in, as a message spy shows them.
// No Windows here: the numbers are the system's published ones, so this is tested natively.

#include <cstdint>
#include <string>
#include <string_view>

#include "tools/hostkit/channel/call_messages.h"
#include "tools/hostkit/channel/import_log.h"

namespace hostkit {

inline constexpr std::uint32_t UserMessageBase = 0x0400;        // WM_USER
inline constexpr std::uint32_t AppMessageBase = 0x8000;         // WM_APP
inline constexpr std::uint32_t RegisteredMessageBase = 0xC000;  // RegisterWindowMessage's first

// From RegisterWindowMessage (or RegisterClipboardFormat, whose atoms are the same): 0xC000 to
// 0xFFFF, the last message number there is.
constexpr bool IsRegisteredMessage(std::uint32_t message) {
  return message >= RegisteredMessageBase && message <= 0xFFFF;
}

// `WM_COMMAND`, `WM_USER+328`, `WM_APP+7`; a registered message by the name it was registered by
// (`registered "StudioRemote.Command"`), or `registered 0xC123` where none is known; a system
// message without a name, `message 0x0123`.
std::string MessageName(std::uint32_t message, std::string_view registeredName = {});

// `PostMessageA`, `SendMessageTimeoutW`, ...; `a message function` for a value it does not know.
std::string_view SenderName(std::uint32_t sender);

// `posted` (PostMessage, PostThreadMessage), `broadcast` (BroadcastSystemMessage) or `sent`.
std::string_view SentVerb(std::uint32_t sender);

// PostThreadMessage: to a thread's queue, through no window.
bool ToThread(std::uint32_t sender);

// Whether the sender waits for the receiving window's thread to answer, with no limit on the
// wait but the receiver's: SendMessage. SendMessageTimeout waits at most its time-out; the notify
// and callback sends to another thread, and posts, do not wait.
bool WaitsWithoutLimit(std::uint32_t sender);

// The arguments as they follow the name: `(37, 1)`; values past 0xFFFF in hex. A WM_COPYDATA
// with its data read: `(0x1234, 5 bytes tagged 3: 68 65 6c 6c 6f)`.
std::string MessageArguments(const SentMessage& message);

// `posted WM_APP+7 (37, 1)`: verb, name and arguments.
std::string DescribeMessage(const SentMessage& message);

}  // namespace hostkit
