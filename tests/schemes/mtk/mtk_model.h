// The MTK FTL codes and spare layouts worked out the plain way, for the
// tests to check the engine's and the devices' bytes against.
#pragma once

#include <vector>

#include "types.h"

namespace mtk_model {

using Bytes = std::vector<u8>;

// Line parities worked bit by bit: bit j of p is P_j, of q is Q_j; all the
// parity of every bit.
struct BitParities {
  u32 p = 0, q = 0, all = 0;
};

inline BitParities BitByBit(const u8* d, size_t bytes, int width) {
  BitParities r;
  for (size_t a = 0; a < 8 * bytes; ++a) {
    if (!(d[a / 8] >> (a % 8) & 1)) continue;
    r.all ^= 1;
    for (int j = 0; j < width; ++j) {
      if (a >> j & 1)
        r.p ^= 1u << j;
      else
        r.q ^= 1u << j;
    }
  }
  return r;
}

inline u8 Bit(u32 v, int j) { return static_cast<u8>(v >> j & 1); }
inline u8 NotBit(u32 v, int j) { return static_cast<u8>(~v >> j & 1); }

inline Bytes RefGetECCVal(const u8* d) {
  const BitParities b = BitByBit(d, 512, 12);
  Bytes out(4, 0);
  for (int j = 0; j < 12; ++j) {
    out[j / 8] |= static_cast<u8>(Bit(b.q, j) << (j % 8));
    out[2 + j / 8] |= static_cast<u8>(Bit(b.p, j) << (j % 8));
  }
  return out;
}

inline Bytes Ref256(const u8* d) {
  const BitParities b = BitByBit(d, 256, 11);
  Bytes out(3, 0);
  for (int j = 4; j <= 10; ++j) out[0] |= static_cast<u8>(NotBit(b.q, j) << (j - 4));
  for (int j = 8; j <= 10; ++j) out[1] |= static_cast<u8>(NotBit(b.p, j) << (j - 8));
  for (int j = 0; j <= 3; ++j) out[1] |= static_cast<u8>(NotBit(b.q, j) << (j + 4));
  for (int j = 0; j <= 7; ++j) out[2] |= static_cast<u8>(NotBit(b.p, j) << j);
  return out;
}

inline Bytes Ref8(const u8* d) {
  const BitParities b = BitByBit(d, 8, 6);
  Bytes out(2, 0);
  for (int j = 0; j < 6; ++j) {
    out[0] |= static_cast<u8>(NotBit(b.q, j) << j);
    out[1] |= static_cast<u8>(NotBit(b.p, j) << j);
  }
  out[0] |= static_cast<u8>((~b.all & 1) << 6);
  out[1] |= 0x40;
  return out;
}

// The spare a page takes: main bytes main (mainBytes of them, at least 512),
// the spare as it was before; layout 1 or 2, metadata or data spare (over
// the first dataSectors sectors of a four-sector page), the data value when
// writeValue.
inline Bytes RefSpare(const u8* main, u32 mainBytes, const Bytes& before, int layout, bool isData, u32 value,
                      bool writeValue, u32 dataSectors = 4) {
  Bytes want = before;
  const u32 s = static_cast<u32>(before.size());
  const bool four = mainBytes == 2048;
  const u32 sectors = four ? (isData ? dataSectors : 4) : 1;
  auto put = [&](u32 at, const Bytes& b) {
    for (size_t k = 0; k < b.size(); ++k) want[at + k] = b[k];
  };
  for (u32 i = 0; i < sectors; ++i) {
    const u8* sector = main + 512 * i;
    if (layout == 1) {
      put(isData ? (four ? 16 * i + 8 : 0) : (four ? 44 + 4 * i : 8), RefGetECCVal(sector));
    } else {
      const u32 base = four ? 16 * i + 8 : 8;
      put(base, Ref256(sector));
      put(base + 3, Ref256(sector + 256));
      if (isData) put(base + 6, Ref8(before.data() + base - 8));
    }
  }
  if (layout == 1 && isData && writeValue)
    put(four ? 4 : 12, {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                        static_cast<u8>(value >> 24)});
  if (layout == 1 && !isData) {
    u32 sum = 0;
    for (u32 w = 0; w < s / 2 - 1; ++w) sum += want[2 * w] + 256u * want[2 * w + 1];
    put(s - 2, {static_cast<u8>(sum), static_cast<u8>(sum >> 8)});
  }
  return want;
}

// The V310 sectors' 4-bit BCH, bit-serial: r(x) = u(x) x^52 mod g(x) over
// the 520 bytes, u_0 = bit 0 of byte 0 the highest power; r_(51 - k) placed
// at bit k mod 8 of sector byte 520 + k / 8.
inline u64 SerialBch4(const u8* msg) {
  constexpr u64 kG = 0x14523043AB86ABull, kMask = (u64{1} << 52) - 1;
  u64 r = 0;
  for (u32 a = 0; a < 520 * 8; ++a) {
    const u64 in = (msg[a / 8] >> (a % 8) & 1) ^ (r >> 51 & 1);
    r = (r << 1) & kMask;
    if (in) r ^= kG & kMask;
  }
  return r;
}
inline void PlaceBch4(u8* sector) {
  const u64 r = SerialBch4(sector);
  for (u32 k = 0; k < 52; ++k) {
    u8& b = sector[520 + k / 8];
    const u8 bit = static_cast<u8>(1u << (k % 8));
    b = static_cast<u8>((r >> (51 - k) & 1) ? b | bit : b & ~bit);
  }
}

inline u32 Le32(const u8* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<u32>(p[3]) << 24; }
inline void PutLe32(u8* p, u32 v) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<u8>(v >> (8 * k));
}

}  // namespace mtk_model
