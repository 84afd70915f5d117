// Window messages in a Windows developer's words: each range of numbers by its own name, the
// arguments as a message spy shows them, and which functions wait for the receiver.

#include "tools/hostkit/words/message_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace hostkit {
namespace {

// Post is the sender for most cases and for every registered message below, and the description
// words it as "posted".
constexpr auto Post = MessageSender::PostMessageA;

// The record starts zero-initialised, so every field not set here, including the registered name
// and the carried data, is zero.
SentMessage Message(MessageSender sender, std::uint32_t message, std::uint32_t wParam = 0,
                    std::uint32_t lParam = 0) {
  SentMessage sent{};
  sent.sender = static_cast<std::uint32_t>(sender);
  sent.message = message;
  sent.wParam = wParam;
  sent.lParam = lParam;
  return sent;
}

// strncpy copies at most MessageNameSize - 1 bytes into the zeroed array, so the name always ends
// inside it.
SentMessage Registered(std::uint32_t message, const char* name) {
  SentMessage sent = Message(Post, message);
  std::strncpy(sent.registeredName, name, MessageNameSize - 1);
  return sent;
}

// The record is WM_COPYDATA (0x004A) sent with SendMessageTimeoutW. wParam 0x000A0B2C prints as
// 0xA0B2C. lParam 0x0012FF40 is printed only when the data was unreadable or none was carried.
// size is the byte count the message claims, and bytes are the bytes kept, which can be fewer.
SentMessage CopyData(CarriedData carried, std::uint32_t size, std::string_view bytes) {
  SentMessage sent = Message(MessageSender::SendMessageTimeoutW, 0x004A, 0x000A0B2C, 0x0012FF40);
  sent.carried = static_cast<std::uint32_t>(carried);
  sent.dataTag = 3;
  sent.dataSize = size;
  // Only bytes.size() bytes are copied. In the "more data than is kept" case 16 bytes are shown
  // and then "..." while 40 are claimed.
  std::memcpy(sent.data, bytes.data(), bytes.size());
  return sent;
}

// Numbers from 0x8000 on are named WM_APP+n, and numbers from 0x0400 to 0x7FFF are named WM_USER+n
// with n in decimal, so 0x0548 is WM_USER+328 and 0x7FFF is WM_USER+31743. Known system numbers
// get their names; others read "message 0x0123", padded to four hex digits. Each argument prints
// in decimal up to 65535 and in hex above that, so 65536 reads 0x10000.
TEST(MessageText, SaysWhatWasSentToWhichFunctionAsADeveloperReadsIt) {
  struct Case {
    const char* what;
    SentMessage message;
    std::string described;
    std::string_view function;
    // Of the functions in these cases, only SendMessageA and SendMessageW are expected to wait
    // without limit. The timeout, notify, callback, post and broadcast forms do not.
    bool waits;
  };
  // Post and PostThread read "posted", broadcast reads "broadcast" and every other function reads
  // "sent". An unknown sender (17 or 0) still reads "sent" and is named "a message function".
  // Registered numbers from 0xC000 show their name in quotes, or the hex number when the name is
  // empty.
  const Case cases[] = {
      {"a private number past WM_APP", Message(Post, 0x8007, 37, 1), "posted WM_APP+7 (37, 1)",
       "PostMessageA", false},
      {"WM_APP itself", Message(MessageSender::PostMessageW, 0x8000), "posted WM_APP (0, 0)",
       "PostMessageW", false},
      {"a private number past WM_USER", Message(MessageSender::SendMessageA, 0x0548, 40, 0),
       "sent WM_USER+328 (40, 0)", "SendMessageA", true},
      {"the last before WM_APP", Message(MessageSender::SendMessageW, 0x7FFF),
       "sent WM_USER+31743 (0, 0)", "SendMessageW", true},
      {"a system message by name, a handle in hex",
       Message(MessageSender::SendMessageTimeoutA, 0x0111, 40001, 0x00A0B2C4),
       "sent WM_COMMAND (40001, 0xA0B2C4)", "SendMessageTimeoutA", false},
      {"the first system message", Message(MessageSender::SendNotifyMessageA, 0x0000),
       "sent WM_NULL (0, 0)", "SendNotifyMessageA", false},
      {"the last system message named",
       Message(MessageSender::SendNotifyMessageW, 0x0319, 0, 0x000E0000),
       "sent WM_APPCOMMAND (0, 0xE0000)", "SendNotifyMessageW", false},
      {"a system message without a name", Message(MessageSender::SendMessageCallbackA, 0x0123),
       "sent message 0x0123 (0, 0)", "SendMessageCallbackA", false},
      {"the largest values", Message(MessageSender::SendMessageCallbackW, 0x0100, 65535, 65536),
       "sent WM_KEYDOWN (65535, 0x10000)", "SendMessageCallbackW", false},
      {"a registered message by its name", Registered(0xC123, "StudioRemote.Command"),
       "posted registered \"StudioRemote.Command\" (0, 0)", "PostMessageA", false},
      {"a registered message whose name is not known", Registered(0xFFFF, ""),
       "posted registered 0xFFFF (0, 0)", "PostMessageA", false},
      {"no message at all", Message(Post, 0x12345, 0, 0xFFFFFFFF),
       "posted message 0x12345 (0, 0xFFFFFFFF)", "PostMessageA", false},
      {"data carried", CopyData(CarriedData::Read, 5, "hello"),
       "sent WM_COPYDATA (0xA0B2C, 5 bytes tagged 3: 68 65 6c 6c 6f)", "SendMessageTimeoutW",
       false},
      {"more data than is kept", CopyData(CarriedData::Read, 40, "0123456789abcdef"),
       "sent WM_COPYDATA (0xA0B2C, 40 bytes tagged 3: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 "
       "65 66 ...)",
       "SendMessageTimeoutW", false},
      {"no data", CopyData(CarriedData::Read, 0, ""),
       "sent WM_COPYDATA (0xA0B2C, 0 bytes tagged 3)", "SendMessageTimeoutW", false},
      {"data that could not be read", CopyData(CarriedData::Unreadable, 5, ""),
       "sent WM_COPYDATA (0xA0B2C, unreadable data at 0x12FF40)", "SendMessageTimeoutW", false},
      {"a null COPYDATASTRUCT", CopyData(CarriedData::None, 0, ""),
       "sent WM_COPYDATA (0xA0B2C, 0x12FF40)", "SendMessageTimeoutW", false},
      {"to a thread", Message(MessageSender::PostThreadMessageW, 0x8007, 1, 2),
       "posted WM_APP+7 (1, 2)", "PostThreadMessageW", false},
      {"to every window through the system's broadcast",
       Message(MessageSender::BroadcastSystemMessageExA, 0x8009), "broadcast WM_APP+9 (0, 0)",
       "BroadcastSystemMessageExA", false},
      {"a function not known", Message(MessageSender{17}, 0x0010), "sent WM_CLOSE (0, 0)",
       "a message function", false},
      {"no function", Message(MessageSender{0}, 0x0010), "sent WM_CLOSE (0, 0)",
       "a message function", false},
  };
  // SCOPED_TRACE labels any failure inside the loop with the case's description.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DescribeMessage(c.message), c.described);
    EXPECT_EQ(SenderName(c.message.sender), c.function);
    EXPECT_EQ(WaitsWithoutLimit(c.message.sender), c.waits);
  }
}

}  // namespace
}  // namespace hostkit
