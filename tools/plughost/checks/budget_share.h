#pragma once

// How long a check with a share of the time budget may run. Each gets its share of the time
// left; where more is left than the checks after it may need, it may use all but that, so that
// a plug-in whose sweeps cost more than their share is still checked to the end when the rest is
// quick. Plain arithmetic on milliseconds, so it is tested natively.

#include <algorithm>
#include <cstdint>

namespace plughost {

// Kept for each budget share of the checks still to come.
inline constexpr std::uint64_t ReservedPerShareMs = 3000;

// The milliseconds from `leftMs` that a check of `share` may take, with `sharesLeft` shares still
// to run, its own included.
constexpr std::uint64_t ShareOfBudgetMs(std::uint64_t leftMs, unsigned share, unsigned sharesLeft) {
  if (share == 0 || sharesLeft == 0) return 0;
  const std::uint64_t proportional = leftMs * std::min(share, sharesLeft) / sharesLeft;
  const std::uint64_t reserve =
      std::uint64_t{sharesLeft - std::min(share, sharesLeft)} * ReservedPerShareMs;
  return std::max(proportional, leftMs > reserve ? leftMs - reserve : 0);
}

}  // namespace plughost
