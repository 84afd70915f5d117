#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace strings {

template <typename Hash>
struct Fnv1aParameters;
template <>
struct Fnv1aParameters<std::uint32_t> {
  static constexpr std::uint32_t Offset = 2166136261u;
  static constexpr std::uint32_t Prime = 16777619u;
};
template <>
struct Fnv1aParameters<std::uint64_t> {
  static constexpr std::uint64_t Offset = 14695981039346656037ULL;
  static constexpr std::uint64_t Prime = 1099511628211ULL;
};

// FNV-1a of `size` bytes at `data`, 32 or 64 bits wide, going on from `hash`: a digest that
// tells data apart cheaply, not one that resists a forger.
template <typename Hash>
Hash Fnv1a(const void* data, std::size_t size, Hash hash = Fnv1aParameters<Hash>::Offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * Fnv1aParameters<Hash>::Prime;
  return hash;
}

// The same folded over 32-bit words, four times fewer steps: for large plain records whose size
// is a multiple of four bytes. A tail of fewer bytes is folded a byte at a time.
inline std::uint32_t Fnv1aWords(const void* data, std::size_t size,
                                std::uint32_t hash = Fnv1aParameters<std::uint32_t>::Offset) {
  const auto* bytes = static_cast<const unsigned char*>(data);
  const std::size_t whole = size - size % sizeof(std::uint32_t);
  for (std::size_t at = 0; at < whole; at += sizeof(std::uint32_t)) {
    std::uint32_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    hash = (hash ^ word) * Fnv1aParameters<std::uint32_t>::Prime;
  }
  return Fnv1a(bytes + whole, size - whole, hash);
}

}  // namespace strings
