// The log of a plug-in's intercepted imports: texts made safe to keep, lookups, the calls that
// started threads, keys matched with those a hook saw, and the whole read back from memory
// nothing in which is trusted. The rings of keys and messages are sent_record_test's.

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/hostkit/supervisor/import_log_reader.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/lookup_text.h"

namespace hostkit {
namespace {

// The characters a LookupText can hold; its last byte is kept for the terminating NUL, which every
// case below checks.
constexpr std::size_t TextRoom = LookupTextSize - 1;

// The kind is stored as a raw number, so this cast is how the tests compare it with TextKind.
TextKind KindOf(const LookupText& text) {
  return static_cast<TextKind>(text.kind);
}

// The second argument to AnsiLookupText and WideLookupText says whether the source was read to its
// end; false marks the text Truncated even when it fits.
TEST(LookupText, KeepsWhatFitsAndSaysWhenItIsCut) {
  struct Case {
    const char* what;
    LookupText text;
    TextKind kind;
    std::string kept;
  };
  // longest fills the room exactly, so one more byte must be cut and marked.
  const std::string longest(TextRoom, 'a');
  // Each euro sign is three bytes of UTF-8, so TextRoom / 3 of them fill the room when TextRoom is
  // a multiple of three. Adding a leading x then overflows by one byte, and the whole last euro
  // must go, not part of it.
  std::u16string manyEuros(TextRoom / 3, u'\u20AC');
  std::string manyEurosUtf8;
  for (std::size_t i = 0; i < manyEuros.size(); ++i) manyEurosUtf8 += "\xE2\x82\xAC";
  // ANSI bytes are kept as given, without conversion. UTF-16 becomes UTF-8, so a surrogate pair
  // becomes one four-byte character and each lone surrogate becomes U+FFFD.
  const Case cases[] = {
      {"ANSI", AnsiLookupText("Winamp v1.x", true), TextKind::Text, "Winamp v1.x"},
      {"ANSI bytes as they are", AnsiLookupText("caf\xE9", true), TextKind::Text, "caf\xE9"},
      {"the longest that fits", AnsiLookupText(longest, true), TextKind::Text, longest},
      {"one byte more", AnsiLookupText(longest + "b", true), TextKind::Truncated, longest},
      {"not read to its end", AnsiLookupText("Win", false), TextKind::Truncated, "Win"},
      {"UTF-16 to UTF-8", WideLookupText(u"Caf\u00E9 \u20AC", true), TextKind::Text,
       "Caf\xC3\xA9 \xE2\x82\xAC"},
      {"a surrogate pair", WideLookupText(u"\U0001F3B5", true), TextKind::Text, "\xF0\x9F\x8E\xB5"},
      {"lone surrogates", WideLookupText(std::u16string{u'a', 0xD800, u'b', 0xDC00}, true),
       TextKind::Text,
       "a\xEF\xBF\xBD"
       "b\xEF\xBF\xBD"},
      {"three-byte characters filling it", WideLookupText(manyEuros, true), TextKind::Text,
       manyEurosUtf8},
      {"cut between characters", WideLookupText(u"x" + manyEuros, true), TextKind::Truncated,
       "x" + manyEurosUtf8.substr(0, manyEurosUtf8.size() - 3)},
      {"null", NullText(), TextKind::Null, ""},
      {"unreadable", UnreadableText(), TextKind::Unreadable, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOf(c.text), c.kind);
    EXPECT_EQ(c.text.text[TextRoom], '\0');
    EXPECT_EQ(std::string(c.text.text), c.kept);
  }
  // An atom keeps its number in its own field and has kind Atom.
  EXPECT_EQ(AtomText(32770).atom, 32770u);
  EXPECT_EQ(KindOf(AtomText(32770)), TextKind::Atom);
}

// Each test starts from a cleared log; Lookup records an ANSI lookup and turns a null class or
// title into a Null text.
class ImportLogTest : public testing::Test {
 protected:
  void SetUp() override { ClearImportLog(log_); }

  void Lookup(WindowFinder finder, const char* windowClass, const char* title) {
    RecordWindowLookup(log_, finder,
                       windowClass != nullptr ? AnsiLookupText(windowClass, true) : NullText(),
                       title != nullptr ? AnsiLookupText(title, true) : NullText());
  }

  // Key builds a sent key whose origin is the calling thread; the bounds test later writes an
  // origin of 0 over one, and ReadImportLog then drops it.
  static SentKey Key(std::uint32_t vk, std::int32_t serial) {
    SentKey key{};
    key.vk = vk;
    key.serial = serial;
    key.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    return key;
  }

  ImportLog log_;
};

// Lookups equal in finder, class and title are kept once, while FindWindowW with the same class is
// new. Three distinct lookups plus LookupCapacity more leave three that do not fit, counted in
// lookupsDropped, and the kept ones stay in order.
TEST_F(ImportLogTest, KeepsEachLookupOnceUntilItIsFullThenCountsTheRest) {
  Lookup(WindowFinder::FindWindowA, "Winamp v1.x", nullptr);
  Lookup(WindowFinder::FindWindowA, "Winamp v1.x", nullptr);
  Lookup(WindowFinder::FindWindowW, "Winamp v1.x", nullptr);
  Lookup(WindowFinder::FindWindowA, nullptr, "Media Player");
  for (std::size_t i = 0; i < LookupCapacity; ++i) {
    Lookup(WindowFinder::FindWindowExA, ("Class" + std::to_string(i)).c_str(), nullptr);
  }
  const ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.lookups.size(), LookupCapacity);
  EXPECT_EQ(reading.lookupsDropped, 3);
  EXPECT_EQ(reading.lookups[0].finder, static_cast<std::uint32_t>(WindowFinder::FindWindowA));
  EXPECT_STREQ(reading.lookups[0].windowClass.text, "Winamp v1.x");
  EXPECT_EQ(KindOf(reading.lookups[0].title), TextKind::Null);
  EXPECT_EQ(reading.lookups[1].finder, static_cast<std::uint32_t>(WindowFinder::FindWindowW));
  EXPECT_EQ(KindOf(reading.lookups[2].windowClass), TextKind::Null);
  EXPECT_STREQ(reading.lookups[2].title.text, "Media Player");
}

// The log is changed as another process might write it. Entries with an unknown finder or text
// kind are dropped, so two of four remain. An unterminated text is cut to TextRoom, bytes after a
// NUL are cleared, and negative counts read as 0.
TEST_F(ImportLogTest, ReadingAnythingAnotherProcessWroteStaysInBounds) {
  Lookup(WindowFinder::FindWindowA, "Good", "Title");
  Lookup(WindowFinder::FindWindowA, "Unknown finder", nullptr);
  Lookup(WindowFinder::FindWindowA, "Unknown kind", nullptr);
  Lookup(WindowFinder::FindWindowA, "Unterminated", nullptr);
  log_.lookups[1].finder = 99;
  log_.lookups[2].title.kind = 99;
  std::memset(log_.lookups[3].windowClass.text, 'x', LookupTextSize);
  log_.lookups[0].title.text[10] = 'g';  // garbage past the NUL
  log_.lookupsClaimed = INT_MAX;
  log_.lookupsDropped = -7;
  log_.foregroundQueries = INT_MIN;
  // Both keys are then spoiled, one with origin 0 and one with sequence 77, so neither is read and
  // both count as lost.
  RecordSentKey(log_, Key(0x7C, 1));
  RecordSentKey(log_, Key(0x7C, 2));
  log_.keys[0].origin = 0;
  log_.keys[1].sequence = 77;

  ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.lookups.size(), 2u);
  EXPECT_STREQ(reading.lookups[0].title.text, "Title");
  EXPECT_EQ(reading.lookups[0].title.text[10], '\0');
  EXPECT_EQ(std::string(reading.lookups[1].windowClass.text), std::string(TextRoom, 'x'));
  EXPECT_EQ(reading.lookupsDropped, 0);
  EXPECT_EQ(reading.foregroundQueries, 0);
  EXPECT_TRUE(reading.keys.empty());
  EXPECT_EQ(reading.keysLost, 2);

  // Lost keys follow keysSent even at INT_MAX, and with the second argument also at INT_MAX none
  // count as lost. A negative keysSent yields no keys.
  log_.keysSent = INT_MAX;
  reading = ReadImportLog(log_);
  EXPECT_EQ(reading.keysLost, INT_MAX);
  reading = ReadImportLog(log_, INT_MAX);
  EXPECT_EQ(reading.keysLost, 0);
  log_.keysSent = -5;
  EXPECT_TRUE(ReadImportLog(log_, 3).keys.empty());
}

// The calls that started threads: each once, its return kept only for the call that started one
// last, the oldest overwritten once the ring is full.
TEST_F(ImportLogTest, KeepsTheCallsThatStartedThreadsAndWhenTheyReturned) {
  // Serial 7 given twice is kept once, and serial 0 is not kept. A return for 6, never recorded,
  // changes nothing and leaves 7's returned flag at 0.
  RecordStartingCall(log_, 7);
  RecordStartingCall(log_, 7);
  RecordStartingCall(log_, 0);
  RecordStartingCallReturn(log_, 6, 900);
  EXPECT_EQ(FindStartingCall(log_, 7)->returned, 0u);
  RecordStartingCallReturn(log_, 7, 1000);
  const auto seven = FindStartingCall(log_, 7);
  ASSERT_TRUE(seven);
  EXPECT_EQ(seven->returned, 1u);
  EXPECT_EQ(seven->returnedAt, 1000u);
  EXPECT_FALSE(FindStartingCall(log_, 6));
  EXPECT_FALSE(FindStartingCall(log_, 0));
  EXPECT_EQ(ReadImportLog(log_).startingCalls, std::vector<std::int32_t>{7});

  // Filling the ring with StartingCallCapacity new serials overwrites 7, so the lowest left is 8.
  for (std::int32_t serial = 8; serial < 8 + static_cast<std::int32_t>(StartingCallCapacity);
       ++serial) {
    RecordStartingCall(log_, serial);
  }
  EXPECT_FALSE(FindStartingCall(log_, 7));
  const ImportLogReading reading = ReadImportLog(log_);
  ASSERT_EQ(reading.startingCalls.size(), StartingCallCapacity);
  EXPECT_EQ(*std::min_element(reading.startingCalls.begin(), reading.startingCalls.end()), 8);

  // What another process wrote: slots being written, and ones repeated, are read once or not at
  // all.
  log_.startingCalls[0].serial = 0;
  // Slot 0 is zeroed, slot 1 copied from slot 2 and slot 3 made negative. The zero and the
  // negative are skipped and the duplicate is read once: three fewer in all.
  log_.startingCalls[1].serial = log_.startingCalls[2].serial;
  log_.startingCalls[3].serial = -4;
  EXPECT_EQ(ReadImportLog(log_).startingCalls.size(), StartingCallCapacity - 3);
}

// A logged key without an origin; matching uses its key, direction and serial.
SentKey Sent(std::uint32_t vk, bool released, std::int32_t serial) {
  SentKey key{};
  key.vk = vk;
  key.released = released ? 1 : 0;
  key.serial = serial;
  return key;
}

// For each seen key, MatchSeenKeys gives the index of the sent key it matches, or NotLogged. Sent
// keys are taken in order and once each. A seen key of serial 2 cannot take a sent key of serial
// 4, one of serial 4 can, and serial 0 matches serial 0.
TEST(MatchSeenKeys, PairsEachSeenKeyWithTheSameKeySentInOrder) {
  constexpr std::uint32_t F2 = 0x71;
  constexpr std::uint32_t F3 = 0x72;
  struct Case {
    const char* what;
    std::vector<SeenKey> seen;
    std::vector<SentKey> sent;
    std::vector<std::size_t> matches;
  };
  const Case cases[] = {
      {"in order",
       {{F2, false, 3}, {F2, true, 3}},
       {Sent(F2, false, 3), Sent(F2, true, 3)},
       {0, 1}},
      {"a key down is not its release",
       {{F2, true, 3}},
       {Sent(F2, false, 3), Sent(F2, true, 3)},
       {1}},
      {"a key sent through an API not logged",
       {{F3, false, 3}, {F2, false, 3}},
       {Sent(F2, false, 3)},
       {NotLogged, 0}},
      {"a logged key the hook never saw is passed over",
       {{F2, false, 3}},
       {Sent(F3, false, 3), Sent(F2, false, 3)},
       {1}},
      {"each sent key once",
       {{F2, false, 3}, {F2, false, 3}},
       {Sent(F2, false, 3)},
       {0, NotLogged}},
      {"never one of a call that had not started when the hook saw it",
       {{F2, false, 2}, {F2, false, 4}},
       {Sent(F2, false, 4)},
       {NotLogged, 0}},
      {"a key of no call is anyone's", {{F2, false, 0}}, {Sent(F2, false, 0)}, {0}},
      {"nothing logged", {{F2, false, 3}}, {}, {NotLogged}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MatchSeenKeys(c.seen, c.sent), c.matches);
  }
}

// PlausibleDelay returns sent minus returned when started, returned, sent and now come in that
// order, counted modulo 2^32: from UINT32_MAX - 50 to 249 is 300. Any time out of order gives no
// delay.
TEST(PlausibleDelay, BelievesOnlyTimesInTheOrderTheyMustCome) {
  struct Case {
    const char* what;
    std::uint32_t started, returned, sent, now;
    std::optional<std::uint32_t> delay;
  };
  const Case cases[] = {
      {"in order", 1000, 2000, 2300, 2500, 300},
      {"sent as it returned", 1000, 2000, 2000, 2000, 0},
      {"across the clock's wrap", UINT32_MAX - 100, UINT32_MAX - 50, 249, 400, 300},
      {"returned before the worker started", 1000, 900, 1200, 1500, std::nullopt},
      {"sent before it returned", 1000, 2000, 1900, 2500, std::nullopt},
      {"sent after now", 1000, 2000, 2600, 2500, std::nullopt},
      {"a figure of days", 1000, 2000, UINT32_MAX, 2500, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PlausibleDelay(c.started, c.returned, c.sent, c.now), c.delay);
  }
}

}  // namespace
}  // namespace hostkit
