// The worker's tally of registrations it had no room for: the supervisor rejects a count without
// kinds, so neither may ever spill into the other.

#include "tools/hostkit/worker/unseen_tally.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::uint32_t Timer = 3;
constexpr std::uint32_t Thread = 0;

TEST(UnseenTally, CountsEachAndGathersTheirKinds) {
  std::uint64_t tally = 0;
  tally = hostkit::AddUnseen(tally, Timer);
  tally = hostkit::AddUnseen(tally, Timer);
  tally = hostkit::AddUnseen(tally, Thread);
  const hostkit::Unseen unseen = hostkit::SplitUnseen(tally);
  EXPECT_EQ(unseen.count, 3U);
  EXPECT_EQ(unseen.kinds, (1U << Timer) | (1U << Thread));
}

TEST(UnseenTally, AFullCountStaysOutOfTheKinds) {
  constexpr std::uint32_t Most = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t full = hostkit::AddUnseen(Most - 1, Timer);
  const hostkit::Unseen unseen = hostkit::SplitUnseen(hostkit::AddUnseen(full, Timer));
  EXPECT_EQ(unseen.count, Most);
  EXPECT_EQ(unseen.kinds, 1U << Timer);
}

}  // namespace
