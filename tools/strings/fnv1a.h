#pragma once

#include <cstddef>
#include <cstdint>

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

}  // namespace strings
