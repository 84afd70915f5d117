// A check's share of the time budget: its proportion of what is left, or all but what the checks
// after it are kept, whichever is more.

#include "tools/plughost/checks/budget_share.h"

#include <gtest/gtest.h>

namespace {

TEST(BudgetShare, GivesAShareOrAllButTheReserveOfTheChecksAfter) {
  const struct {
    std::uint64_t leftMs;
    unsigned share, sharesLeft;
    std::uint64_t expectedMs;
    const char* why;
  } cases[] = {
      {58000, 3, 11, 34000, "a minute's budget: all but 3 s for each of the 8 shares after"},
      {10000, 3, 11, 2727, "a short budget, below the reserve: the proportion"},
      {30000, 3, 11, 8181, "the reserve leaves less than the proportion: the proportion"},
      {40000, 1, 1, 40000, "the last check: all that is left"},
      {0, 3, 11, 0, "nothing left"},
      {5000, 0, 4, 0, "a check with no share"},
      {5000, 3, 2, 5000, "more shares than are said to be left: no reserve, no wrap-around"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plughost::ShareOfBudgetMs(c.leftMs, c.share, c.sharesLeft), c.expectedMs) << c.why;
  }
}

}  // namespace
