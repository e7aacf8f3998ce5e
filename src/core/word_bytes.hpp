// Text scanned eight bytes at a time: one 64-bit word of it, and which of its bytes equal a character.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace gmf::words {

inline constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;
inline constexpr uint64_t kOnes = 0x0101010101010101ull;

// High bit set in exactly the bytes of word that equal c (no carries between bytes).
inline uint64_t bytesEqual(uint64_t word, char c) {
  const uint64_t x = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((x & kLows) + kLows) | x) & ~kLows;
}

// The eight bytes at p, the first in the lowest bits.
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace gmf::words
