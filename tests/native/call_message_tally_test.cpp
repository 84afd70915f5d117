// A call's tally of its messages: a sweep sends more than the log's ring keeps, so the tally
// must hold what the checks judge by whatever else the call sent.

#include "tools/hostkit/worker/call_message_tally.h"

#include <gtest/gtest.h>

namespace {

using hostkit::MessageSender;
using hostkit::PointerPlace;

// Sets only the sender, window, message and where lParam points. Everything else stays zero from
// value-initialisation, and the enums are stored as the numbers SentMessage holds.
hostkit::SentMessage Message(MessageSender sender, std::uint32_t window, std::uint32_t message,
                             PointerPlace lParamPlace = PointerPlace::None) {
  hostkit::SentMessage sent{};
  sent.sender = static_cast<std::uint32_t>(sender);
  sent.window = window;
  sent.message = message;
  sent.lParamPlace = static_cast<std::uint32_t>(lParamPlace);
  return sent;
}

constexpr std::uint32_t Port = 0x10046;
constexpr std::uint32_t AppMessage = 0x8007;

// Four messages go in. count counts all four, first keeps the first one sent, and remarkable holds
// the broadcast. senders is a mask with one bit per sender's enum value, so the three PostMessageA
// calls set a single bit.
TEST(CallMessageTally, KeepsTheFirstTheFirstToLookAtTwiceAndEverySender) {
  hostkit::CallMessages tally{};
  hostkit::TallyMessage(tally, Message(MessageSender::PostMessageA, Port, AppMessage));
  hostkit::TallyMessage(tally, Message(MessageSender::SendMessageA, Port, AppMessage + 1));
  hostkit::TallyMessage(tally,
                        Message(MessageSender::PostMessageA, hostkit::BroadcastWindow, 0x8009));
  hostkit::TallyMessage(
      tally, Message(MessageSender::PostMessageA, Port, 0x800A, PointerPlace::PluginImage));
  EXPECT_EQ(tally.count, 4U);
  EXPECT_EQ(tally.first.message, AppMessage);
  // ASSERT stops the test here, since remarkable is read next and is only filled once something is
  // flagged.
  ASSERT_EQ(tally.flagged, 1U);
  EXPECT_EQ(tally.remarkable.window, hostkit::BroadcastWindow);
  const auto bit = [](MessageSender sender) { return 1U << static_cast<std::uint32_t>(sender); };
  EXPECT_EQ(tally.senders, bit(MessageSender::PostMessageA) | bit(MessageSender::SendMessageA));
}

TEST(CallMessageTally, AMessageToOneWindowWithPlainArgumentsIsNotRemarkable) {
  hostkit::CallMessages tally{};
  hostkit::TallyMessage(tally, Message(MessageSender::PostMessageW, Port, AppMessage));
  // One window and no pointer among the arguments flags nothing. The same message with lParam
  // pointing into the stack is remarkable.
  EXPECT_EQ(tally.flagged, 0U);
  EXPECT_TRUE(hostkit::IsRemarkable(
      Message(MessageSender::PostMessageW, Port, AppMessage, PointerPlace::Stack)));
  // (HWND)-1 is every window as HWND_BROADCAST is.
  EXPECT_TRUE(hostkit::IsRemarkable(
      Message(MessageSender::PostMessageW, hostkit::EveryWindowMinusOne, AppMessage)));
}

}  // namespace
