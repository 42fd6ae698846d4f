// What the FlashFX schemes write, as the tests compute it: the codes bit by
// bit from their definitions, the CRC-32 bit by bit, and the block maps and
// BMP pages from their rules, independently of the module's routines.
#pragma once

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "types.h"

namespace ffxref {

using Bytes = std::vector<u8>;

// P_j (bit j of the address set) and Q_j (clear) over the bits of n bytes,
// address = 8 x byte + bit, j = 0 to 15 (a parity over no bits is 0).
struct Lines {
  std::array<u32, 16> p{}, q{};
};

inline Lines LinesOf(const u8* data, u32 n) {
  Lines l;
  for (u32 i = 0; i < n; ++i)
    for (u32 k = 0; k < 8; ++k) {
      if (!(data[i] >> k & 1)) continue;
      const u32 a = 8 * i + k;
      for (u32 j = 0; j < 16; ++j) (a >> j & 1 ? l.p[j] : l.q[j]) ^= 1;
    }
  return l;
}

// The 32-bit FlashFX code: bit 2k = NOT Q_k, bit 2k + 1 = NOT P_k.
inline u32 Dcl(const u8* data, u32 n) {
  const Lines l = LinesOf(data, n);
  u32 e = 0;
  for (u32 k = 0; k < 16; ++k) e |= (l.q[k] ^ 1) << (2 * k) | (l.p[k] ^ 1) << (2 * k + 1);
  return e;
}

// The three bytes the 4.1 scheme stores: from the most significant bit
// NOT P10, NOT Q10 .. NOT P7, NOT Q7 | NOT P6 .. NOT Q3 | NOT P2 .. NOT Q0, 1, 1.
inline std::array<u8, 3> Dcl3(const u8* sector) {
  const Lines l = LinesOf(sector, 512);
  auto pair = [&](u32 j) { return (l.p[j] ^ 1) << 1 | (l.q[j] ^ 1); };
  return {static_cast<u8>(pair(10) << 6 | pair(9) << 4 | pair(8) << 2 | pair(7)),
          static_cast<u8>(pair(6) << 6 | pair(5) << 4 | pair(4) << 2 | pair(3)),
          static_cast<u8>(pair(2) << 6 | pair(1) << 4 | pair(0) << 2 | 3)};
}

// The BCM5892 code: bits 0-11 = P0 .. P11, bits 12-23 = Q0 .. Q11.
inline u32 SwEcc(const u8* data, u32 n) {
  const Lines l = LinesOf(data, n);
  u32 e = 0;
  for (u32 j = 0; j < 12; ++j) e |= l.p[j] << j | l.q[j] << (12 + j);
  return e;
}

// CRC-32 of IEEE 802.3, one bit at a time.
inline u32 Crc32(const u8* data, size_t n) {
  u32 c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return ~c;
}

// An odd number of one bits in v once bit `bit` is set or cleared.
inline u32 OddParity(u32 v, u32 bit) {
  v &= ~(1u << bit);
  u32 ones = 0;
  for (u32 k = 0; k < 32; ++k) ones += v >> k & 1;
  return ones % 2 == 0 ? v | 1u << bit : v;
}

inline void Le32(Bytes& b, size_t at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (8 * i));
}
inline void Le16(Bytes& b, size_t at, u32 v) {
  b[at] = static_cast<u8>(v);
  b[at + 1] = static_cast<u8>(v >> 8);
}

constexpr u32 kFree = 0xFFFFFFFF, kBad = 0x7FFFFFFE, kBmp = 0x7FFFFFFF;

// One socket's block map: entry k for block D - 1 - k, the pair's lower
// block, and each replaced block's replacement; ok false when the socket
// must fail.
struct Map {
  bool ok = true;
  std::vector<u32> entries;
  u32 pairLow = 0;
  std::map<u32, u32> repl;
};

// Pair search: bad reserved blocks marked, the first two free adjacent
// entries below entry R - 1 take the pair, data-area bad blocks in ascending
// order the free reserved blocks from the top.
inline Map PairSearch(u32 d, u32 r, u32 entries, std::vector<u32> bad) {
  std::sort(bad.begin(), bad.end());
  Map m;
  m.entries.assign(entries, kFree);
  for (u32 b : bad)
    if (b >= d - r) m.entries[d - 1 - b] = kBad;
  bool found = false;
  for (u32 i = 0; i + 2 < r; ++i)
    if (m.entries[i] == kFree && m.entries[i + 1] == kFree) {
      m.entries[i] = m.entries[i + 1] = kBmp;
      m.pairLow = d - 2 - i;
      found = true;
      break;
    }
  if (!found || bad.size() + 2 > r) {
    m.ok = false;
    return m;
  }
  u32 c = d - 1;
  for (u32 b : bad) {
    if (b >= d - r) continue;
    while (m.entries[d - 1 - c] != kFree) --c;
    m.repl[b] = c;
    m.entries[d - 1 - c] = b | 0x80000000u;
    --c;
  }
  return m;
}

// Top walk: the pair sits below the run of bad blocks at the top (a good
// block just above a bad one is given up with it); data-area bad blocks at
// or above `start` take the blocks below it in turn, bad ones passed over.
// Nothing may fall below D - r.
inline Map TopWalk(u32 d, u32 r, u32 entries, std::vector<u32> bad, u32 start, bool relative) {
  std::sort(bad.begin(), bad.end());
  const std::set<u32> isBad(bad.begin(), bad.end());
  const u32 floor = d - r;
  Map m;
  m.entries.assign(entries, kFree);
  u32 k = 0;
  u32 t = d - 1;
  for (;;) {
    if (isBad.count(t)) {
      m.entries[k++] = kBad;
      --t;
    } else if (isBad.count(t - 1)) {
      m.entries[k++] = kBad;
      m.entries[k++] = kBad;
      t -= 2;
    } else {
      break;
    }
    if (t < floor + 1) {
      m.ok = false;
      return m;
    }
  }
  m.entries[k++] = kBmp;
  m.entries[k++] = kBmp;
  m.pairLow = t - 1;
  for (u32 b : bad) {
    if (b >= floor) break;
    if (b < start) continue;
    u32 c = d - 1 - k;
    while (isBad.count(c)) {
      m.entries[k++] = kBad;
      --c;
    }
    if (c < floor || d - 1 - k < floor) {
      m.ok = false;
      return m;
    }
    m.repl[b] = c;
    m.entries[k++] = relative ? OddParity(b - start, 31) : (b | 0x80000000u);
  }
  if (bad.size() + 2 > r) m.ok = false;
  return m;
}

// The block-size code of a block of `bytes` main bytes.
inline u32 SizeCode(u32 bytes) {
  for (u32 log = 15; log <= 21; ++log)
    if (bytes == 1u << log) return log;
  return bytes;
}

// A BMP copy (8-bit byte order) of a page of main + spare bytes.
inline Bytes BmpPage(u32 main, u32 spare, u32 blockMainBytes, u32 dataBlocks, u32 reserved, const Map& m,
                     int copy) {
  Bytes p(main + spare, 0xFF);
  const u8 sig[8] = {0xDB, 0xC0, 0x95, 0x77, 0x7A, 0x5C, 0xF7, 0x2C};
  std::copy(sig, sig + 8, p.begin());
  const u32 blocks = OddParity(dataBlocks, 31);
  const u32 code = OddParity(SizeCode(blockMainBytes), 15) & 0xFFFF;
  const u32 res = OddParity(reserved, 15) & 0xFFFF;
  for (size_t at : {8u, 16u}) {
    Le32(p, at, blocks);
    Le16(p, at + 4, code);
  }
  p[14] = p[15] = copy == 0 ? 0x00 : 0xFF;
  Le16(p, 22, main <= 512 ? 512 : 2048);
  Le16(p, 26, res);
  Le16(p, 28, res);
  for (size_t k = 0; k < m.entries.size(); ++k) Le32(p, 32 + 4 * k, m.entries[k]);
  return p;
}

// Every byte pair exchanged.
inline Bytes Swapped(Bytes b) {
  for (size_t i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
  return b;
}

}  // namespace ffxref

namespace ffxref {

// The FlashFX 3.3 header of a socket: the two header blocks, replacements
// and the L header bytes (8-bit order); ok false when the socket must fail.
struct Header33 {
  bool ok = true;
  u32 hdr = 0, next = 0;
  std::map<u32, u32> repl;  // replaced block -> its block
  Bytes bytes;
};

inline Header33 Header33Of(u32 d, u32 r, u32 ppb, u32 main, u32 serial, std::vector<u32> bad) {
  std::sort(bad.begin(), bad.end());
  const std::set<u32> isBad(bad.begin(), bad.end());
  const u32 n = r + 2, l = 4 * n + 48;
  Header33 h;
  h.hdr = d - 1;
  while (isBad.count(h.hdr)) --h.hdr;
  if (h.hdr != d - 1 && h.hdr <= d - r) h.ok = false;
  h.next = h.hdr - 1;
  while (isBad.count(h.next)) --h.next;
  if (h.next != h.hdr - 1 && h.next < d - r) h.ok = false;
  std::map<u32, u32> entries;  // block -> entry value
  u32 c = d;
  for (u32 b : bad) {
    if (b > d - r) {
      entries[b] = b;
      continue;
    }
    do --c;
    while (c == h.hdr || c == h.next || isBad.count(c));
    if (c < d - n) h.ok = false;
    h.repl[b] = c;
    entries[c] = b;
  }
  entries[h.hdr] = 0x10000000 | h.hdr;
  entries[h.next] = 0x10000000 | h.next;
  Bytes& p = h.bytes;
  p.assign(l, 0);
  const char sig[] = "dBBM5.00";
  std::copy(sig, sig + 8, p.begin());
  Le32(p, 8, serial);
  Le32(p, 12, 12);
  Le16(p, 16, ppb);
  u32 log2 = 1;
  while ((1u << log2) < main) ++log2;
  p[18] = static_cast<u8>(log2);
  Le16(p, 20, n);
  Le32(p, 24, d - n);
  Le32(p, 28, n);
  Le32(p, 32, 1);
  p[36] = static_cast<u8>(h.hdr);
  p[37] = static_cast<u8>(h.hdr >> 8);
  p[38] = static_cast<u8>(h.hdr >> 16);
  for (u32 k = 1; k <= n; ++k) Le32(p, 44 + 4 * k, entries.count(d - k) ? entries[d - k] : kFree);
  Le32(p, 44, Crc32(p.data(), l));
  return h;
}

// The BCM5892 spare bytes of a header page (8-bit order): tag, sector codes
// from `from`, the code of the leading spare bytes.
inline void Bcm5892Spare(Bytes& page, u32 main, u32 from) {
  u8* spare = page.data() + main;
  const u8 tag512[5] = {0x42, 0x64, 0xD9, 0x12, 0x0F}, tag2048[5] = {0x0F, 0x42, 0x64, 0xD9, 0x12};
  if (main == 512)
    std::copy(tag512, tag512 + 5, spare);
  else
    std::copy(tag2048, tag2048 + 5, spare + 1);
  const u32 k = main / 512;
  for (u32 i = 0; i < k; ++i) {
    const u32 e = ~SwEcc(page.data() + 512 * i, 512);
    for (u32 b = 0; b < 3; ++b) spare[from + 3 * i + b] = static_cast<u8>(e >> (8 * b));
  }
  Bytes block(512, 0xFF);
  std::copy(spare, spare + (main == 512 ? 8 : 32), block.begin());
  const u32 f = ~SwEcc(block.data(), 512);
  spare[from + 3 * k] = static_cast<u8>(f);
  spare[from + 3 * k + 1] = static_cast<u8>(f >> 12);
}

}  // namespace ffxref
