// --reply: what the stand-ins answer to a message sent to them.

#include "tools/plughost/reply_argument.h"

#include <gtest/gtest.h>

namespace {

using plughost::ParseReplyArgument;
using plughost::Reply;

// A message is WM_USER+n or WM_APP+n with n in decimal or hex, WM_APP alone, or a plain decimal or
// hex number. The answer is a signed 32-bit value, hex allowed, from -2147483648 to 2147483647.
TEST(ReplyArgument, ReadsAMessageByNumberOrOffsetAndItsAnswer) {
  const struct {
    const char* text;
    Reply reply;
  } cases[] = {
      {"WM_USER+136=12", {0x488, 12}},
      {"WM_APP+7=-1", {0x8007, -1}},
      {"WM_APP=0x10", {0x8000, 16}},
      {"0x488=12", {0x488, 12}},
      {"1160=0", {1160, 0}},
      {"WM_USER+0x10=2147483647", {0x410, 2147483647}},
      {"65535=-2147483648", {0xFFFF, static_cast<std::int32_t>(-2147483648LL)}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto reply = ParseReplyArgument(c.text, error);
    ASSERT_TRUE(reply) << c.text << ": " << error;
    EXPECT_EQ(*reply, c.reply) << c.text;
  }
}

// Refused: a missing side, a negative offset, a misspelt base, anything past 0xFFFF (including
// WM_APP+0x8000), a non-integer answer or one too large, a leading space, and numbers below 0x400
// such as 0x10 and 1023.
TEST(ReplyArgument, RejectsWhatIsNoMessageOrNoNumber) {
  for (const char* text : {"", "WM_USER+136", "=12", "WM_USER+136=", "WM_USER-1=2", "WM_USR+1=2",
                           "WM_APP+0x8000=1", "65536=1", "0x=1", "1024=x", "1024=1.5",
                           "1024=4294967296", " 1024=1", "0x10=1", "1023=1"}) {
    std::string error;
    EXPECT_FALSE(ParseReplyArgument(text, error)) << "'" << text << "' was accepted";
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

}  // namespace
