// plughost's reading of buttons and KEY[:STATE] events from its command line and standard input,
// and of --map.

#include "tools/plughost/key_argument.h"

#include <gtest/gtest.h>

namespace {

using plughost::ParseKeyArgument;
using plughost::ParseKeyLine;

// A bare number reads as one event with state 1 unless ":STATE" follows, and leading zeros are
// allowed, so "007:0" gives code 7 and state 0. A name reads as a whole press with an optional
// "*N" count, and its case is ignored: "OK" and "ok" both give 34.
TEST(KeyArgument, ReadsButtonsByNameAndEventsByNumber) {
  struct Case {
    const char* text;
    std::uint16_t keyCode, keyState;
    bool wholePress;
    // repeats holds the count written after "*" and is 0 when none is given; "ok*0" also reads as
    // 0, and 1000 is the largest count the cases accept.
    std::uint32_t repeats;
  };
  // Names cover letters ("a" gives 42) and digits ("DIGIT0" gives 0), so a name can share its code
  // with a bare number; wholePress is what tells the two apart.
  for (const Case& c :
       {Case{"31", 31, 1, false, 0}, Case{"25:2", 25, 2, false, 0}, Case{"0", 0, 1, false, 0},
        Case{"65535:65535", 65535, 65535, false, 0}, Case{"007:0", 7, 0, false, 0},
        Case{"Down", 31, 1, true, 0}, Case{"volumeup*3", 25, 1, true, 3},
        Case{"OK", 34, 1, true, 0}, Case{"ok*0", 34, 1, true, 0}, Case{"TV2", 56, 1, true, 0},
        Case{"DIGIT0*1000", 0, 1, true, 1000}, Case{"a", 42, 1, true, 0}}) {
    std::string error;
    const auto key = ParseKeyArgument(c.text, error);
    // ASSERT ends this case when parsing fails, because the checks below dereference the result;
    // the streamed error shows why it failed.
    ASSERT_TRUE(key) << c.text << ": " << error;
    EXPECT_EQ(key->keyCode, c.keyCode) << c.text;
    EXPECT_EQ(key->keyState, c.keyState) << c.text;
    EXPECT_EQ(key->wholePress, c.wholePress) << c.text;
    EXPECT_EQ(key->repeats, c.repeats) << c.text;
  }
}

TEST(KeyArgument, RejectsWhatIsNeitherAButtonNorANumberUpTo65535) {
  // Refused forms: hex, exponent and trailing spaces in numbers; values past 65535; an empty or
  // extra ":" part; a count that is missing, not a number, over 1000, doubled or put on a number
  // ("31*3"); and names not in the table, such as "G", "Digit10" or "Channel Up".
  for (const char* text :
       {"",          "x",        "-1",       "65536", "99999999999", "31:",     ":2",    "31:2:3",
        "0x1F",      "31 ",      "25:70000", "1e3",   "Dwn",         "Down ",   "Down*", "Down*x",
        "Down*1001", "Down*3*2", "*3",       "31*3",  "Channel Up",  "Digit10", "G"}) {
    std::string error;
    EXPECT_FALSE(ParseKeyArgument(text, error)) << "'" << text << "' was accepted";
    // Every refusal has to quote the refused text inside its error, so the user sees which
    // argument failed.
    EXPECT_NE(error.find(text), std::string::npos) << "the error does not quote the input";
  }
}

// "@" adds a hold, in seconds (a fraction is allowed) or in milliseconds: "1.5s" becomes 1500 and
// "800ms" becomes 800. With no button before "@" the argument is a pause, which has keyCode 0 and
// is not a whole press.
TEST(KeyArgument, ReadsHoldsAndPauses) {
  struct Case {
    const char* text;
    std::uint16_t keyCode;
    std::optional<std::uint32_t> holdMs;
    bool pause;
  };
  // 600s is the longest hold accepted (600000 ms), while "OK@601s" is refused; a pause may be a
  // fraction, so "0.25s" gives 250.
  for (const Case& c : {Case{"OK@1.5s", 34, 1500, false}, Case{"volumeup@800ms", 25, 800, false},
                        Case{"Down@2s", 31, 2000, false}, Case{"@2s", 0, 2000, true},
                        Case{"@0.25s", 0, 250, true}, Case{"Play@600s", 37, 600000, false}}) {
    std::string error;
    const auto key = ParseKeyArgument(c.text, error);
    ASSERT_TRUE(key) << c.text << ": " << error;
    EXPECT_EQ(key->keyCode, c.keyCode) << c.text;
    EXPECT_EQ(key->holdMs, c.holdMs) << c.text;
    EXPECT_EQ(key->pause, c.pause) << c.text;
    EXPECT_EQ(key->wholePress, !c.pause) << c.text;
  }
  // Refused: a zero or missing duration, a unit other than s or ms, "1.s" with no digit after the
  // point, a count combined with a hold, a hold on a bare number ("25@1s"), and a fractional
  // millisecond value.
  for (const char* text : {"OK@", "OK@1.5", "OK@0s", "OK@601s", "OK*3@1s", "@", "25@1s", "OK@1.5m",
                           "OK@1.s", "Dwn@1s", "OK@-1s", "OK@1.5ms"}) {
    std::string error;
    EXPECT_FALSE(ParseKeyArgument(text, error)) << "'" << text << "' was accepted";
    EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

// A button with a state is neither form: the error says how to write each.
TEST(KeyArgument, ButtonWithAStateIsExplained) {
  std::string error;
  EXPECT_FALSE(ParseKeyArgument("Down:2", error));
  EXPECT_NE(error.find("Down*3"), std::string::npos) << error;
  EXPECT_NE(error.find("31:2"), std::string::npos) << error;
}

// ParseKeyLine returns nothing both for a line with nothing to send and for a bad line. The error
// text tells them apart: it stays empty for a blank or comment-only line and is set for "twelve".
TEST(KeyArgument, LinesAllowBlanksAndComments) {
  std::string error;
  EXPECT_FALSE(ParseKeyLine("\n", error));
  EXPECT_FALSE(ParseKeyLine("   # a comment\r\n", error));
  EXPECT_EQ(error, "");
  // Leading whitespace, a trailing "#" comment and a CRLF ending are all stripped before the rest
  // is read as an argument.
  const auto key = ParseKeyLine("  25:2  # F11\r\n", error);
  ASSERT_TRUE(key) << error;
  EXPECT_EQ(key->keyCode, 25);
  EXPECT_EQ(key->keyState, 2);
  EXPECT_FALSE(ParseKeyLine("twelve\n", error));
  EXPECT_NE(error, "");
  // A tab also counts as leading space, and "VolumeDown*2" gives code 26 with 2 repeats.
  const auto button = ParseKeyLine("\tVolumeDown*2 # held\r\n", error);
  ASSERT_TRUE(button) << error;
  EXPECT_EQ(button->keyCode, 26);
  EXPECT_EQ(button->repeats, 2u);
}

// --map takes BUTTON=PLUGIN:FUNCTION. The button is a name whose case is ignored ("A" gives 42,
// "f" gives 47). A drive letter's colon stays in the plug-in path, and the function number runs
// from 0 to 65535.
TEST(MapArgument, ReadsButtonPluginAndFunction) {
  using plughost::MappedButton;
  const struct {
    const char* text;
    MappedButton map;
  } cases[] = {
      {"A=Jukebox.dll:2", {42, "Jukebox.dll", 2}},
      {"f=C:\\plug-ins\\Jukebox.dll:65535", {47, "C:\\plug-ins\\Jukebox.dll", 65535}},
      {"c=x:0", {44, "x", 0}},
  };
  for (const auto& c : cases) {
    std::string error;
    const auto map = plughost::ParseMapArgument(c.text, error);
    ASSERT_TRUE(map) << c.text << ": " << error;
    EXPECT_EQ(*map, c.map) << c.text;
  }
  // Key names such as "Down" and bare numbers such as "42" are refused as map buttons, and so are
  // "G", a missing part, a function past 65535 and a function that is not a number.
  for (const char* text : {"", "A", "A=Jukebox.dll", "A=:2", "Ajukebox.dll:2", "G=Jukebox.dll:2",
                           "Down=Jukebox.dll:2", "42=Jukebox.dll:2", "A=Jukebox.dll:65536",
                           "A=Jukebox.dll:x", "A=Jukebox.dll:", "A:2=Jukebox.dll"}) {
    std::string error;
    EXPECT_FALSE(plughost::ParseMapArgument(text, error)) << "'" << text << "' was accepted";
    EXPECT_NE(error.find(text), std::string::npos) << "the error does not quote the input";
  }
}

// A given name matches a plug-in when it equals the whole path or the file name after the last '/'
// or '\\', with case ignored. A suffix of the file name ("box.dll"), a longer file name or a
// directory name does not match.
TEST(MapArgument, NamesAPluginByItsPathOrFileName) {
  const struct {
    const char* given;
    const char* path;
    bool names;
  } cases[] = {
      {"Jukebox.dll", "Jukebox.dll", true},
      {"jukebox.DLL", "Jukebox.dll", true},
      {"Jukebox.dll", "plug-ins\\Jukebox.dll", true},
      {"Jukebox.dll", "plug-ins/Jukebox.dll", true},
      {"plug-ins/Jukebox.dll", "plug-ins/Jukebox.dll", true},
      {"box.dll", "Jukebox.dll", false},
      {"Jukebox.dll", "Jukebox.dll.bak", false},
      {"plug-ins", "plug-ins/Jukebox.dll", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plughost::NamesPlugin(c.given, c.path), c.names) << c.given << " / " << c.path;
  }
}

}  // namespace
