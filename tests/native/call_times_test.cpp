// The plug-in's own time in its calls, gathered over the checks: each export's median and worst,
// the slowest calls kept each once, and the figures in words.

#include "tools/plughost/reports/call_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/hostkit/channel/plugin_exports.h"

namespace {

using hostkit::worker::Call;
using plughost::CallTimes;

constexpr std::uint64_t Us = 10;  // OwnTimeUnits in a microsecond
constexpr std::uint64_t Ms = 1000 * Us;

// The key code goes in arguments[1], where the Slowest test reads it back; the first of the three
// arguments is 0.
Call HandleKey(std::uint32_t keyCode, std::uint32_t keyState) {
  return {hostkit::ExportIndex::HandleKey, 3, {0, keyCode, keyState}};
}

TEST(CallTimes, GivesEachExportItsMedianAndWorst) {
  CallTimes times;
  // Unsorted: the median is the middle one of the seven.
  for (const std::uint64_t time : {9 * Us, 1 * Us, 40 * Ms, 5 * Us, 3 * Us, 7 * Us}) {
    // time % 50 gives the calls different key codes. 40 ms is 400000 units, so the worst call has
    // key code 0.
    times.Add(HandleKey(static_cast<std::uint32_t>(time % 50), 1), time);
  }
  times.Add(HandleKey(37, 2), 7 * Us);
  times.Add({hostkit::ExportIndex::AreYouInFocus, 0, {}}, 2 * Us);
  // The reload's time is neither a call nor part of the total: calls() is 7 + 1 + 1, and total()
  // is 40 ms + 32 µs + 2 µs + 3 ms.
  times.Add({hostkit::worker::ReloadFunction, 0, {}}, 90 * Ms);
  times.Add({hostkit::ExportIndex::Configure, 1, {hostkit::worker::OwnerWindowArgument}}, 3 * Ms);
  EXPECT_EQ(times.calls(), 9u) << "a reload is no call of the plug-in's";
  EXPECT_EQ(times.total(), 43 * Ms + 34 * Us);
  const std::vector<plughost::ExportTimes> figures = times.Figures();
  // One entry per export of the plug-in's that was called, ordered by name; the reload has none.
  ASSERT_EQ(figures.size(), 3u);
  EXPECT_EQ(figures[0].function, "AreYouInFocus");
  EXPECT_EQ(figures[1].worstCall, "Configure(its owner window)")
      << "the worker's stand-in for the owner, not its number";
  EXPECT_EQ(figures[2].function, "HandleKey");
  EXPECT_EQ(figures[2].calls, 7u);
  EXPECT_EQ(figures[2].median, 7 * Us);
  EXPECT_EQ(figures[2].worst, 40 * Ms);
  EXPECT_EQ(figures[2].worstCall, "HandleKey(0, 0, 1)");
  // An export called once is worded by that call's time and its call, without a median or worst.
  EXPECT_EQ(plughost::FiguresText(figures),
            "AreYouInFocus 2.0 µs in its one call (AreYouInFocus()); Configure 3.0 ms in its one "
            "call (Configure(its owner window)); HandleKey 7.0 µs median, 40 ms worst "
            "(HandleKey(0, 0, 1)) over 7 calls");
  EXPECT_EQ(times.CountAtLeast(hostkit::ExportIndex::HandleKey, 30 * Ms), 1u);
  // The bound is inclusive: 7, 7 and 9 µs and 40 ms make four.
  EXPECT_EQ(times.CountAtLeast(hostkit::ExportIndex::HandleKey, 7 * Us), 4u);
}

// The calls to make again are the slowest, each once: a call slow twice is no second candidate.
TEST(CallTimes, KeepsTheSlowestCallsEachOnce) {
  CallTimes times;
  const struct {
    std::uint32_t keyCode;
    std::uint64_t time;
  } calls[] = {{1, 35 * Ms}, {2, 1 * Us}, {1, 50 * Ms}, {3, 31 * Ms},
               {1, 40 * Ms}, {4, 2 * Us}, {5, 33 * Ms}, {6, 30 * Ms}};
  // Key 1 is slow three times (35, 50, 40 ms) but is kept only at its 50 ms. Then come key 5 at 33
  // ms and key 3 at 31 ms; key 6 at 30 ms is left out here.
  for (const auto& c : calls) times.Add(HandleKey(c.keyCode, 1), c.time);
  std::vector<std::pair<std::uint32_t, std::uint64_t>> slowest;
  for (const plughost::TimedCall& kept : times.Slowest(hostkit::ExportIndex::HandleKey)) {
    slowest.emplace_back(kept.call.arguments[1], kept.time);
  }
  const std::vector<std::pair<std::uint32_t, std::uint64_t>> expected = {
      {1, 50 * Ms}, {5, 33 * Ms}, {3, 31 * Ms}};
  EXPECT_EQ(slowest, expected);
  EXPECT_TRUE(times.Slowest(hostkit::ExportIndex::Configure).empty());
}

TEST(CallTimes, WordsADurationInItsUnit) {
  const struct {
    std::uint64_t time;
    const char* text;
  } cases[] = {
      {0, "0.0 µs"},         {4, "0.4 µs"},        {99, "9.9 µs"},          {100, "10 µs"},
      {713, "71 µs"},        {9'994, "999 µs"},    {9'996, "1.0 ms"},       {24'000, "2.4 ms"},
      {2'500'000, "250 ms"}, {9'995'000, "1.0 s"}, {213'000'000, "21.3 s"},
  };
  // Times are in tenths of a microsecond. Below 10 µs a tenth is shown; above it, whole units.
  // 9'996 is 999.6 µs, which rounds to 1000 µs and so is shown as 1.0 ms. 9'995'000 is 999.5 ms
  // and becomes 1.0 s.
  for (const auto& c : cases) EXPECT_EQ(plughost::DurationText(c.time), c.text) << c.time;
}

}  // namespace
