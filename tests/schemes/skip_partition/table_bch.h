// The paired table scheme's sector code, computed bit by bit as its layout
// says, for the tests to hold the scheme's table-driven encoder against:
// GF(2^13) with x^13 + x^4 + x^3 + x + 1, t = 8, generator
// 0x115F914E07B0C138741C5C4FB23 (degree 104).
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <string>

#include "types.h"

namespace partition_test {

inline std::bitset<105> TableGenerator() {
  const std::string hex = "115F914E07B0C138741C5C4FB23";
  std::bitset<105> g;
  u32 bit = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    const char c = hex[i];
    const u32 v = static_cast<u32>(c <= '9' ? c - '0' : c - 'A' + 10);
    for (u32 k = 0; k < 4 && bit < 105; ++k, ++bit) g[bit] = v >> k & 1;
  }
  return g;
}

// r(x) = m(x) x^104 mod g(x); message bytes in order, each from bit 0 up,
// the first bit the highest power. ECC byte q bit n = r_(8q + n).
inline std::array<u8, 13> BitSerialParity(const u8* msg, size_t n) {
  static const std::bitset<105> g = TableGenerator();
  std::bitset<104> r;
  for (size_t i = 0; i < n; ++i) {
    for (u32 b = 0; b < 8; ++b) {
      const bool feedback = ((msg[i] >> b & 1) != 0) != r[103];
      r <<= 1;
      if (feedback)
        for (u32 k = 0; k < 104; ++k) r[k] = r[k] != g[k];
    }
  }
  std::array<u8, 13> out{};
  for (u32 q = 0; q < 13; ++q)
    for (u32 k = 0; k < 8; ++k) out[q] = static_cast<u8>(out[q] | (r[8 * q + k] ? 1u : 0u) << k);
  return out;
}

// The code of a sector as it stands in a page: the 512 sector bytes with
// each pair swapped, then the chunk's spare bytes 2, 1, 0.
inline std::array<u8, 13> SectorParity(const u8* sector, const u8* chunk) {
  u8 msg[515];
  for (u32 i = 0; i < 512; ++i) msg[i] = sector[i ^ 1];
  msg[512] = chunk[2];
  msg[513] = chunk[1];
  msg[514] = chunk[0];
  return BitSerialParity(msg, sizeof msg);
}

}  // namespace partition_test
