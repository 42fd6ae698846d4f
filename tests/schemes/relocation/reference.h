// The codes of the NR page's spare area as the tests compute them, bit by
// bit from their definitions, independently of the module's routines.
#pragma once

#include <array>
#include <vector>

#include "types.h"

namespace reference {

using Bytes = std::vector<u8>;

// P_j (bit j of the address set) and Q_j (clear) over the bits of n bytes,
// address = 8 x byte + bit, j = 0 to 10.
struct Lines {
  std::array<u32, 11> p{}, q{};
};

inline Lines LinesOf(const u8* data, u32 n) {
  Lines l;
  for (u32 i = 0; i < n; ++i) {
    for (u32 k = 0; k < 8; ++k) {
      if (!(data[i] >> k & 1)) continue;
      const u32 a = 8 * i + k;
      for (u32 j = 0; j < 11; ++j) (a >> j & 1 ? l.p[j] : l.q[j]) ^= 1;
    }
  }
  return l;
}

// The 3-byte 256-byte code: complemented, bits 7..0 = ~P10 ~Q10 .. ~P7 ~Q7;
// ~P6 .. ~Q3; ~P2 ~Q2 ~P1 ~Q1 ~P0 ~Q0 1 1.
inline std::array<u8, 3> ThreeByte(const u8* block) {
  const Lines l = LinesOf(block, 256);
  auto pair = [&](u32 j) { return (l.p[j] ^ 1) << 1 | (l.q[j] ^ 1); };
  std::array<u8, 3> out{};
  out[0] = static_cast<u8>(pair(10) << 6 | pair(9) << 4 | pair(8) << 2 | pair(7));
  out[1] = static_cast<u8>(pair(6) << 6 | pair(5) << 4 | pair(4) << 2 | pair(3));
  out[2] = static_cast<u8>(pair(2) << 6 | pair(1) << 4 | pair(0) << 2 | 3);
  return out;
}

// Two 3-byte codes of a 512-byte sector, each half with its byte pairs
// exchanged first.
inline Bytes AtmelSix(const u8* sector) {
  Bytes out;
  for (u32 h = 0; h < 2; ++h) {
    u8 half[256];
    for (u32 i = 0; i < 256; ++i) half[i] = sector[256 * h + (i ^ 1)];
    const auto c = ThreeByte(half);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// The Monahans 6-byte code: the sector's 256 words (low byte first, or high
// byte first on a 16-bit bus) split into the lanes of their even and odd
// bits, line parities of each 256-byte lane, stream Q_0(E) Q_0(O) ..
// Q_10(O) P_0(E) .. P_10(O) from bit 0 of byte 0, not complemented.
inline Bytes MonahansSix(const u8* sector, bool highByteFirst) {
  u8 lanes[2][256] = {};
  for (u32 i = 0; i < 256; ++i) {
    const u32 w = highByteFirst ? (sector[2 * i] << 8 | sector[2 * i + 1]) : (sector[2 * i] | sector[2 * i + 1] << 8);
    for (u32 k = 0; k < 8; ++k) {
      lanes[0][i] |= static_cast<u8>((w >> (2 * k) & 1) << k);
      lanes[1][i] |= static_cast<u8>((w >> (2 * k + 1) & 1) << k);
    }
  }
  const Lines e = LinesOf(lanes[0], 256), o = LinesOf(lanes[1], 256);
  std::vector<u32> bits;
  for (u32 j = 0; j < 11; ++j) bits.insert(bits.end(), {e.q[j], o.q[j]});
  for (u32 j = 0; j < 11; ++j) bits.insert(bits.end(), {e.p[j], o.p[j]});
  Bytes out(6, 0);
  for (size_t b = 0; b < bits.size(); ++b) out[b / 8] |= static_cast<u8>(bits[b] << (b % 8));
  return out;
}

// GF(2^15) with x^15 + x + 1.
inline u32 Mul15(u32 a, u32 b) {
  u32 r = 0;
  for (; b; b >>= 1) {
    if (b & 1) r ^= a;
    a <<= 1;
    if (a & 0x8000) a ^= 0x8003;
  }
  return r;
}

// Whether the 2110 bytes read from bit 0 of byte 0 up, as the coefficients
// of x^16879 down to x^0, vanish at alpha^1 .. alpha^32: exactly the code
// words of the boot-ROM BCH code.
inline bool BchCodeWord(const u8* bytes) {
  for (u32 r = 1; r <= 32; ++r) {
    u32 root = 1;
    for (u32 i = 0; i < r; ++i) root = Mul15(root, 2);
    u32 v = 0;  // Horner from the highest power down
    for (u32 b = 0; b < 2110; ++b) {
      for (u32 k = 0; k < 8; ++k) v = Mul15(v, root) ^ (bytes[b] >> k & 1);
    }
    if (v != 0) return false;
  }
  return true;
}

}  // namespace reference
