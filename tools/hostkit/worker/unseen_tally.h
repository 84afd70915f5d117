#pragma once

// The registrations the worker had no room to record, and their kinds, in one 64-bit word: added
// to and taken whole, a count is never seen without the kinds it counts, nor the reverse.

#include <cstdint>
#include <limits>

namespace hostkit {

struct Unseen {
  std::uint32_t count = 0;
  std::uint32_t kinds = 0;  // 1 << Registration of each
};

constexpr Unseen SplitUnseen(std::uint64_t tally) {
  return {static_cast<std::uint32_t>(tally), static_cast<std::uint32_t>(tally >> 32)};
}

// The count stops at its largest rather than carry into the kinds.
constexpr std::uint64_t AddUnseen(std::uint64_t tally, std::uint32_t kind) {
  Unseen unseen = SplitUnseen(tally);
  if (unseen.count != std::numeric_limits<std::uint32_t>::max()) ++unseen.count;
  if (kind < 32) unseen.kinds |= 1u << kind;
  return (std::uint64_t{unseen.kinds} << 32) | unseen.count;
}

}  // namespace hostkit
