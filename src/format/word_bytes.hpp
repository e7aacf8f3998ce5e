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

// High bit set in the bytes of word that are not decimal digits: with x = word ^ '0' a digit is a
// byte of 0 to 9, and the low seven bits plus 0x76 reach the high bit from 10 on, without carries.
inline uint64_t nonDigits(uint64_t word) {
  const uint64_t x = word ^ (kOnes * '0');
  return (((x & kLows) + kOnes * 0x76) | x) & ~kLows;
}

// The value of the first n (0 to 8) digits of word, with the first in the lowest byte: moved to the
// top (in two shifts, so that n = 0 gives 0), then pairs, quads and halves combined by multiplies.
inline uint64_t leadingDigits(uint64_t word, unsigned n) {
  const unsigned half = 4 * (8 - n);
  uint64_t v = ((word ^ (kOnes * '0')) << half) << half;
  v = (v * 10 + (v >> 8)) & 0x00FF00FF00FF00FFull;
  v = (v * 100 + (v >> 16)) & 0x0000FFFF0000FFFFull;
  return (v * 10000 + (v >> 32)) & 0xFFFFFFFFull;
}

// The eight bytes at p, the first in the lowest bits.
inline uint64_t load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

}  // namespace gmf::words
