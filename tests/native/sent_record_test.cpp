// The keys, the window messages and the other effects of a plug-in, as the hooks keep them in the
// import log's rings: written from many threads at once, read back in order from where the last
// read stopped, whole, the one way for all; and a message or an effect read from memory nothing in
// which is trusted.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/hostkit/supervisor/import_log_reader.h"
#include "tools/hostkit/worker/import_log_writer.h"
#include "tools/hostkit/worker/lookup_text.h"

namespace hostkit {
namespace {

// A record of either kind, told apart from others by `mark`, a field of its own that a mix of two
// records would not agree with `serial` on.
struct Keys {
  using Record = SentKey;
  // Capacity is how many records the ring keeps; the overrun test writes Capacity + 5 and expects
  // the first 5 to be lost.
  static constexpr std::size_t Capacity = SentKeyCapacity;
  // The mark goes into scanCode and must come back equal to the serial in the threaded test, so a
  // key mixed from two writes would show a mismatch.
  static SentKey Make(std::int32_t serial, std::uint32_t mark) {
    SentKey key{};
    key.vk = 0x7C;
    key.scanCode = mark;
    key.serial = serial;
    key.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    return key;
  }
  static std::uint32_t Mark(const SentKey& key) { return key.scanCode; }
  static std::int32_t Write(ImportLog& log, const SentKey& key) { return RecordSentKey(log, key); }
  // Keys take ReadImportLog's first start argument, and a start of 0 reads every record still in
  // the ring.
  static ImportLogReading Read(const ImportLog& log, std::int32_t after) {
    return ReadImportLog(log, after);
  }
  static const std::vector<SentKey>& Records(const ImportLogReading& reading) {
    return reading.keys;
  }
  static std::int32_t Lost(const ImportLogReading& reading) { return reading.keysLost; }
  // keysSent counts every key ever written, and the next read passes it back as its start so that
  // only newer keys return.
  static std::int32_t Last(const ImportLogReading& reading) { return reading.keysSent; }
};

struct Messages {
  using Record = SentMessage;
  static constexpr std::size_t Capacity = SentMessageCapacity;
  static SentMessage Make(std::int32_t serial, std::uint32_t mark) {
    SentMessage message{};
    message.sender = static_cast<std::uint32_t>(MessageSender::PostMessageA);
    message.message = 0x8007;
    // The mark travels in lParam for messages.
    message.lParam = mark;
    message.serial = serial;
    message.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    return message;
  }
  static std::uint32_t Mark(const SentMessage& message) { return message.lParam; }
  static std::int32_t Write(ImportLog& log, const SentMessage& message) {
    return RecordSentMessage(log, message);
  }
  static ImportLogReading Read(const ImportLog& log, std::int32_t after) {
    // Messages take the second start argument, with the key ring's start left at 0.
    return ReadImportLog(log, 0, after);
  }
  static const std::vector<SentMessage>& Records(const ImportLogReading& reading) {
    return reading.messages;
  }
  static std::int32_t Lost(const ImportLogReading& reading) { return reading.messagesLost; }
  static std::int32_t Last(const ImportLogReading& reading) { return reading.messagesSent; }
};

struct Effects {
  using Record = Effect;
  static constexpr std::size_t Capacity = EffectCapacity;
  static Effect Make(std::int32_t serial, std::uint32_t mark) {
    Effect effect{};
    effect.kind = static_cast<std::uint32_t>(EffectKind::MouseInput);
    effect.action = mark;
    effect.serial = serial;
    effect.origin = static_cast<std::uint32_t>(KeyOrigin::CallingThread);
    return effect;
  }
  // For effects the mark is the action field.
  static std::uint32_t Mark(const Effect& effect) { return effect.action; }
  static std::int32_t Write(ImportLog& log, const Effect& effect) {
    return RecordEffect(log, effect);
  }
  static ImportLogReading Read(const ImportLog& log, std::int32_t after) {
    // Effects take the third start argument, with the key and message starts left at 0.
    return ReadImportLog(log, 0, 0, after);
  }
  static const std::vector<Effect>& Records(const ImportLogReading& reading) {
    return reading.effects;
  }
  static std::int32_t Lost(const ImportLogReading& reading) { return reading.effectsLost; }
  static std::int32_t Last(const ImportLogReading& reading) { return reading.effectsRecorded; }
};

// Every TYPED_TEST runs once for each of Keys, Messages and Effects, each on a log cleared in
// SetUp.
template <typename Kind>
class SentRecordTest : public testing::Test {
 protected:
  // Clearing restarts the numbering, so the first record of each test has sequence 1.
  void SetUp() override { ClearImportLog(log_); }

  static typename Kind::Record Make(std::int32_t serial, std::uint32_t mark = 0) {
    return Kind::Make(serial, mark);
  }

  // All writer threads in the concurrency test share this one log through this.
  ImportLog log_;
};

using Kinds = testing::Types<Keys, Messages, Effects>;
TYPED_TEST_SUITE(SentRecordTest, Kinds);

TYPED_TEST(SentRecordTest, ComeBackInOrderFromWhereTheLastReadStopped) {
  using Kind = TypeParam;
  for (std::int32_t serial = 1; serial <= 3; ++serial) Kind::Write(this->log_, this->Make(serial));
  ImportLogReading reading = Kind::Read(this->log_, 0);
  ASSERT_EQ(Kind::Records(reading).size(), 3u);
  // sequence is the ring's own number, counted from 1, while serial is the caller's value passed
  // through unchanged.
  EXPECT_EQ(Kind::Records(reading)[2].sequence, 3);
  EXPECT_EQ(Kind::Records(reading)[2].serial, 3);
  Kind::Write(this->log_, this->Make(4, 0x7D));
  // Starting after the earlier reading's Last (3) returns only the fourth record, which carries
  // mark 0x7D.
  reading = Kind::Read(this->log_, Kind::Last(reading));
  ASSERT_EQ(Kind::Records(reading).size(), 1u);
  EXPECT_EQ(Kind::Mark(Kind::Records(reading)[0]), 0x7Du);
  EXPECT_EQ(Kind::Lost(reading), 0);
}

// After Capacity + 5 writes the ring holds the newest Capacity records, serials 6 to total, and
// the first five are counted in Lost instead of being returned.
TYPED_TEST(SentRecordTest, ARingOverrunLosesTheOldest) {
  using Kind = TypeParam;
  const auto total = static_cast<std::int32_t>(Kind::Capacity) + 5;
  for (std::int32_t i = 1; i <= total; ++i) Kind::Write(this->log_, this->Make(i));
  const ImportLogReading reading = Kind::Read(this->log_, 0);
  EXPECT_EQ(Kind::Lost(reading), 5);
  ASSERT_EQ(Kind::Records(reading).size(), Kind::Capacity);
  EXPECT_EQ(Kind::Records(reading).front().serial, 6);
  EXPECT_EQ(Kind::Records(reading).back().sequence, total);
}

// Writers racing for the ring never leave a record made of two: each writes its serial twice.
TYPED_TEST(SentRecordTest, FromManyThreadsAtOnceStayWhole) {
  using Kind = TypeParam;
  // 4 threads times 5000 writes give 20000 records. Every one counts in Last, and each one not
  // returned counts in Lost, so the two together add up to 20000.
  constexpr int Threads = 4;
  constexpr int RecordsEach = 5000;
  std::vector<std::thread> writers;
  writers.reserve(Threads);
  for (int t = 0; t < Threads; ++t) {
    writers.emplace_back([this] {
      for (int i = 1; i <= RecordsEach; ++i) {
        // Serials 1 to 5000 repeat in every thread, so only the mark agreeing with the serial
        // shows whether a record stayed whole.
        Kind::Write(this->log_, this->Make(i, static_cast<std::uint32_t>(i)));
        // Every 100th write also records a lookup with null texts, 200 in all and all the same,
        // interleaved with the ring writes. The reading is expected to hold exactly one lookup.
        if (i % 100 == 0) {
          RecordWindowLookup(this->log_, WindowFinder::FindWindowA, NullText(), NullText());
        }
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  const ImportLogReading reading = Kind::Read(this->log_, 0);
  EXPECT_EQ(Kind::Last(reading), Threads * RecordsEach);
  EXPECT_EQ(Kind::Records(reading).size() + static_cast<std::size_t>(Kind::Lost(reading)),
            static_cast<std::size_t>(Threads * RecordsEach));
  for (const auto& record : Kind::Records(reading)) {
    EXPECT_EQ(Kind::Mark(record), static_cast<std::uint32_t>(record.serial));
  }
  EXPECT_EQ(reading.lookups.size(), 1u);
}

// Where the call behind a started thread stood is the thread's to say only: for records of other
// origins, or of a state not known, nothing of it is kept.
TYPED_TEST(SentRecordTest, TheStartingCallsReturnIsReadOnlyForStartedThreads) {
  using Kind = TypeParam;
  struct Case {
    const char* what;
    KeyOrigin origin;
    std::uint32_t state;
    OriginState read;
    std::uint32_t returnedAt;
  };
  constexpr auto Returned = static_cast<std::uint32_t>(OriginState::Returned);
  // Only a started thread in state Returned keeps originReturnedAt (1000). Running keeps its state
  // but reads the time as 0. State 9, and the calling and other-thread origins, read as Unknown
  // with time 0.
  const Case cases[] = {
      {"returned", KeyOrigin::StartedThread, Returned, OriginState::Returned, 1000},
      {"running", KeyOrigin::StartedThread, static_cast<std::uint32_t>(OriginState::Running),
       OriginState::Running, 0},
      {"a state it does not have", KeyOrigin::StartedThread, 9, OriginState::Unknown, 0},
      {"the calling thread's", KeyOrigin::CallingThread, Returned, OriginState::Unknown, 0},
      {"another thread's", KeyOrigin::OtherThread, Returned, OriginState::Unknown, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearImportLog(this->log_);
    // Every case writes sentAt 1300 and originReturnedAt 1000. sentAt is expected back every time,
    // while the returned time comes back only where it is kept.
    auto record = this->Make(5);
    record.origin = static_cast<std::uint32_t>(c.origin);
    record.sentAt = 1300;
    record.originState = c.state;
    record.originReturnedAt = 1000;
    Kind::Write(this->log_, record);
    const ImportLogReading reading = Kind::Read(this->log_, 0);
    ASSERT_EQ(Kind::Records(reading).size(), 1u);
    EXPECT_EQ(Kind::Records(reading)[0].sentAt, 1300u);
    EXPECT_EQ(Kind::Records(reading)[0].originState, static_cast<std::uint32_t>(c.read));
    EXPECT_EQ(Kind::Records(reading)[0].originReturnedAt, c.returnedAt);
  }
}

// A message as the worker records it, every field set.
SentMessage FullMessage() {
  // Mark 0x0012FF40 lands in lParam, which lParamPlace below marks as Stack.
  SentMessage message = Messages::Make(7, 0x0012FF40);
  message.sender = static_cast<std::uint32_t>(MessageSender::SendMessageTimeoutW);
  message.window = 0x000A0B2C;
  // 0xC123 is a registered number, so the name set below is kept; on a number that is not
  // registered the reader clears the name.
  message.message = 0xC123;
  message.wParam = 0x10002000;
  message.timeoutMs = 500;
  message.timeoutFlags = 2;
  // 1 is the value the reader turns any nonzero succeeded into, so this message reads back
  // unchanged.
  message.succeeded = 1;
  message.waitedMs = 16;
  message.windowProcessId = 0x40;
  message.windowThreadId = 0x44;
  message.wParamPlace = static_cast<std::uint32_t>(PointerPlace::PluginImage);
  message.lParamPlace = static_cast<std::uint32_t>(PointerPlace::Stack);
  std::strcpy(message.registeredName, "StudioRemote.Command");
  message.origin = static_cast<std::uint32_t>(KeyOrigin::StartedThread);
  message.threadId = 0x48;
  message.sentAt = 1300;
  message.originState = static_cast<std::uint32_t>(OriginState::Returned);
  message.originReturnedAt = 1000;
  return message;
}

// The name is cleared because 0x004A is not a registered number. The data is filled with 'd'
// across all MessageDataBytes, so any byte the reader zeroes shows up in the comparison.
SentMessage CopyData(CarriedData carried, std::uint32_t size) {
  SentMessage message = FullMessage();
  message.message = 0x004A;
  std::memset(message.registeredName, 0, MessageNameSize);
  message.carried = static_cast<std::uint32_t>(carried);
  message.dataTag = 3;
  message.dataSize = size;
  std::memset(message.data, 'd', MessageDataBytes);
  return message;
}

// Whatever another process wrote, a message read is one this reader knows every value of, its
// texts end within their arrays and no byte is read past what was carried.
TEST(SentMessageReading, EveryFieldIsKeptOrMadeSafe) {
  struct Case {
    const char* what;
    SentMessage written;
    bool kept;
    SentMessage read;
  };
  // A name filled with 'n' and no NUL reads back with its last byte zeroed, which is what cut
  // holds.
  SentMessage unterminated = FullMessage();
  std::memset(unterminated.registeredName, 'n', MessageNameSize);
  SentMessage cut = unterminated;
  std::memset(cut.registeredName + MessageNameSize - 1, 0, 1);
  // 0x8007 is not a registered number, so its name is expected back all zeros.
  SentMessage nameOfNoRegisteredMessage = FullMessage();
  nameOfNoRegisteredMessage.message = 0x8007;
  SentMessage noName = nameOfNoRegisteredMessage;
  std::memset(noName.registeredName, 0, MessageNameSize);
  SentMessage garbageAfterName = FullMessage();
  // The name is 20 characters, so index 40 lies past its NUL; the reader zeroes that byte and the
  // result matches FullMessage.
  garbageAfterName.registeredName[40] = 'g';
  SentMessage unknownPlaces = FullMessage();
  // Place values 4 and 99 are not known to the reader, and both read back as 0.
  unknownPlaces.wParamPlace = 4;
  unknownPlaces.lParamPlace = 99;
  SentMessage noPlaces = unknownPlaces;
  noPlaces.wParamPlace = noPlaces.lParamPlace = 0;
  SentMessage anySuccess = FullMessage();
  anySuccess.succeeded = 5;
  // With 5 bytes claimed, the 'd' bytes from index 5 on read back as zero. With 40 claimed, every
  // kept byte stays, as the case below expects.
  SentMessage fewBytes = CopyData(CarriedData::Read, 5);
  std::memset(fewBytes.data + 5, 0, MessageDataBytes - 5);
  // Unreadable data keeps its size of 5 and its tag of 3, but none of its bytes.
  SentMessage unreadable = CopyData(CarriedData::Unreadable, 5);
  std::memset(unreadable.data, 0, MessageDataBytes);
  SentMessage nothingCarried = CopyData(CarriedData::None, 0);
  nothingCarried.dataTag = 0;
  std::memset(nothingCarried.data, 0, MessageDataBytes);
  // An unknown carried value of 7 reads as None, with its size, tag and data cleared.
  SentMessage unknownCarried = CopyData(CarriedData::None, 5);
  unknownCarried.carried = 7;
  // An unknown sender (17) or origin (0) drops the whole record: it is counted as sent and as
  // lost, and nothing is returned.
  SentMessage unknownSender = FullMessage();
  unknownSender.sender = 17;
  SentMessage unknownOrigin = FullMessage();
  unknownOrigin.origin = 0;
  const Case cases[] = {
      {"as written", FullMessage(), true, FullMessage()},
      {"a name without its NUL", unterminated, true, cut},
      {"a name for a message not registered", nameOfNoRegisteredMessage, true, noName},
      {"bytes after the name's NUL", garbageAfterName, true, FullMessage()},
      {"places it does not know", unknownPlaces, true, noPlaces},
      {"success as any number", anySuccess, true, FullMessage()},
      {"more data than was carried", CopyData(CarriedData::Read, 5), true, fewBytes},
      {"data beyond what is kept", CopyData(CarriedData::Read, 40), true,
       CopyData(CarriedData::Read, 40)},
      {"data that could not be read", CopyData(CarriedData::Unreadable, 5), true, unreadable},
      {"a carried kind it does not know", unknownCarried, true, nothingCarried},
      {"a sender it does not know", unknownSender, false, {}},
      {"an origin it does not know", unknownOrigin, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImportLog log{};
    // Each case writes to a fresh zeroed log, so its one record has sequence 1, which is set on
    // expected before the comparison.
    RecordSentMessage(log, c.written);
    const ImportLogReading reading = ReadImportLog(log);
    EXPECT_EQ(reading.messagesSent, 1);
    EXPECT_EQ(reading.messagesLost, c.kept ? 0 : 1);
    ASSERT_EQ(reading.messages.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const SentMessage& read = reading.messages.front();
    SentMessage expected = c.read;
    expected.sequence = 1;
    // memcmp compares the whole struct byte for byte, so any field the reader changed beyond the
    // expected one fails here.
    EXPECT_EQ(std::memcmp(&read, &expected, sizeof expected), 0)
        << "read " << testing::PrintToString(read) << "\nnot " << testing::PrintToString(expected);
  }
}

// An effect's text ends within its field and its flags are 0 or 1, whatever was written there; a
// kind or an origin the reader does not know is left out.
TEST(EffectReading, EveryFieldIsKeptOrMadeSafe) {
  // The mark 0x0002 becomes the action. The text is filled with 'x' and has no NUL, and the flags
  // are set to 7 and 9 to test how they read back.
  Effect written = Effects::Make(3, 0x0002);
  std::memset(written.text, 'x', EffectTextSize);
  written.heldBack = 7;
  written.succeeded = 9;
  Effect unknownKind = Effects::Make(3, 0);
  // EffectKindEnd is one past the last kind and 0 is no kind. Either of them, or origin 9, drops
  // the record and counts it lost.
  unknownKind.kind = EffectKindEnd;
  Effect noKind = Effects::Make(3, 0);
  noKind.kind = 0;
  Effect unknownOrigin = Effects::Make(3, 0);
  unknownOrigin.origin = 9;
  const struct {
    const char* what;
    Effect written;
    bool kept;
  } cases[] = {
      {"a text with no end, flags as any number", written, true},
      {"a kind past the last", unknownKind, false},
      {"no kind", noKind, false},
      {"an origin it does not know", unknownOrigin, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ImportLog log{};
    RecordEffect(log, c.written);
    const ImportLogReading reading = ReadImportLog(log);
    EXPECT_EQ(reading.effectsLost, c.kept ? 0 : 1);
    ASSERT_EQ(reading.effects.size(), c.kept ? 1u : 0u);
    if (!c.kept) continue;
    const Effect& read = reading.effects[0];
    // The reader cuts the text at its last byte, so its length is EffectTextSize - 1.
    EXPECT_EQ(std::strlen(read.text), EffectTextSize - 1);
    // Nonzero flags read back as 1.
    EXPECT_EQ(read.heldBack, 1u);
    EXPECT_EQ(read.succeeded, 1u);
  }
}

// The first write at each place stays readable however far the ring has moved on; places past the
// slots are counted.
TEST(EffectReading, NewPlacesOutlastTheRing) {
  ImportLog log{};
  // Actions 0 to NewPlaceCapacity + 1 each go to a new-place slot; only the first NewPlaceCapacity
  // fit.
  for (std::uint32_t place = 0; place < NewPlaceCapacity + 2; ++place) {
    RecordNewPlace(log, Effects::Make(1, place));
  }
  // Three times EffectCapacity ordinary effects overrun the effect ring, which leaves it holding
  // exactly EffectCapacity records.
  for (std::size_t i = 0; i < 3 * EffectCapacity; ++i) RecordEffect(log, Effects::Make(2, 99));
  const ImportLogReading reading = ReadImportLog(log);
  ASSERT_EQ(reading.newPlaces.size(), NewPlaceCapacity);
  for (std::size_t i = 0; i < NewPlaceCapacity; ++i) {
    // The new places are returned in write order, the i-th with action i, and the overrun does not
    // touch them; the 2 that did not fit are only counted in newPlacesNotKept.
    EXPECT_EQ(reading.newPlaces[i].action, i);
  }
  EXPECT_EQ(reading.newPlacesNotKept, 2);
  EXPECT_EQ(reading.effects.size(), EffectCapacity);
}

}  // namespace
}  // namespace hostkit
